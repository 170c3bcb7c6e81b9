// The codecs the exporter can write, and the one place that makes their encoders.
#pragma once

#include <cstddef>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/codecs/CodecTypes.h"
#include "qtml/codecs/VideoEncoder.h"

class CEncoders {
public:
    struct CCodecName {
        OSType type;
        const char* name;
    };

    // Depth 0 means the source's depth.
    static bool CanEncodeVideo(CodecType codec, int16_t depth);
    static bool CanEncodeAudio(OSType format);
    // The size of the frames a codec writes from source frames of width x height when
    // the settings ask for asked (0 in a dimension: as the source). 'raw ' keeps the
    // source's pixels; H.263 takes multiples of 4, rounded down, of at most 720 x 576 (the
    // largest its highest level holds),
    // H.264 multiples of 2 of at most 4096 x 2304, either scaled down to fit with the
    // picture's aspect kept; MPEG-4 Visual multiples of 4 of at most the macroblocks of
    // its highest level, scaled down alike. A size below 4 x 4 (H.264: 16 x 16) comes out
    // below it: no encoder takes it.
    static void OutputFrameSize(CodecType codec, int16_t width, int16_t height, int16_t askedWidth,
                                int16_t askedHeight, int16_t& outputWidth, int16_t& outputHeight);
    // The most frames per second a codec writes from a source of sourceRate when the
    // settings ask for askedRate (16.16; 0: as the source). 'raw ' keeps every frame.
    // H.263 takes a rate asked within 0.2 % of a whole number of ticks of its 30000/1001 Hz
    // clock as that one (15 as 15000/1001), which its standard picture header counts
    // exactly. A source within 0.2 % of the rate keeps its own.
    static Fixed OutputFrameRate(CodecType codec, Fixed sourceRate, Fixed askedRate);
    // Null for a codec or shape we cannot write or when no memory could be had.
    static IVideoEncoder* CreateVideoEncoder(const CVideoEncoderConfig& config);
    static IAudioEncoder* CreateAudioEncoder(const CAudioEncoderConfig& config);

    // What the settings dialog offers, in order.
    static const CCodecName* VideoCodecs(size_t& count);
    static const CCodecName* AudioFormats(size_t& count);
};
