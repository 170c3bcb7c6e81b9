// The codecs the exporter can write, and the one place that makes their encoders.
#pragma once

#include <cstddef>

#include "qtml/AudioEncoder.h"
#include "qtml/VideoEncoder.h"

class CEncoders {
public:
    struct CCodecName {
        OSType type;
        const char* name;
    };

    // Depth 0 means the source's depth.
    static bool CanEncodeVideo(CodecType codec, int16_t depth);
    static bool CanEncodeAudio(OSType format);
    // Null for a codec we cannot write or when no memory could be had.
    static IVideoEncoder* CreateVideoEncoder(const CVideoEncoderConfig& config);
    static IAudioEncoder* CreateAudioEncoder(const CAudioEncoderConfig& config);

    // What the settings dialog offers, in order.
    static const CCodecName* VideoCodecs(size_t& count);
    static const CCodecName* AudioFormats(size_t& count);
};
