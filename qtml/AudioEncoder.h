// The audio encoder hook: one class per format ('sowt' and 'twos' PCM here; AAC and
// others plug in through CEncoders). The exporter hands it interleaved signed PCM in
// little-endian byte order, in time order, silence included where the source had gaps.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/SampleEntry.h"
#include "qtml/SampleWriter.h"

struct CAudioEncoderConfig {
    OSType format;        // what to write
    int32_t sampleRate;   // frames per second, also the track's time scale
    int16_t channels;
    int16_t sampleSize;   // bits per sample of the PCM handed in: 8, 16, 24 or 32
    bool variableBitRate; // the source allows a variable bit rate
};

class IAudioEncoder : public ISampleEntry {
public:
    virtual bool Encode(const uint8_t* pcm, uint32_t frames, ISampleWriter& out) = 0;
    // After the last Encode: commits whatever the encoder still holds.
    virtual bool Flush(ISampleWriter& out) = 0;
};
