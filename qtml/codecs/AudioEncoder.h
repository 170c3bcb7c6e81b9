// The audio encoder hook: one class per format ('sowt' and 'twos' PCM, 'mp4a' AAC;
// others plug in through CEncoders). The exporter hands it interleaved PCM in time
// order, silence included where the source had gaps: 8-bit samples unsigned (as WAV and
// 'raw ' hold them), wider ones signed in little-endian byte order.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/SampleEntry.h"
#include "qtml/file/SampleWriter.h"

struct CAudioEncoderConfig {
    OSType format;        // what to write
    int32_t sampleRate;   // frames per second of the PCM handed in
    int16_t channels;
    int16_t sampleSize;   // bits per sample of the PCM handed in: 8, 16, 24 or 32
    bool variableBitRate; // the source allows a variable bit rate
    // What the settings ask of a codec that converts; 0 leaves each to the codec. PCM
    // keeps the source's rate and channels.
    int32_t outputRate;
    int16_t outputChannels;
    int32_t bitRate;      // bits per second
};

class IAudioEncoder : public ISampleEntry {
public:
    virtual bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) = 0;
    // After the last Encode: commits whatever the encoder still holds.
    virtual bool Flush(ISampleWriter& out) = 0;
    // The track's time scale: the sample rate of what is written.
    virtual TimeScale MediaTimeScale() const = 0;
    // The part of the media that plays, in the media's time scale, for codecs that put
    // priming before the first sample and padding after the last: the start is known
    // once the encoder is open, the duration after Flush. False when all of it plays.
    virtual bool PlayedMedia(uint64_t& start, uint64_t& duration) const = 0;
};
