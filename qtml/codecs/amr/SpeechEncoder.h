// One AMR speech encoder, narrowband or wideband: 20 ms frames of mono PCM at the codec's
// rate, each in the storage format 3GPP files hold (a header byte naming the mode, then
// the speech bits), in the one mode the bit rate chose.
#pragma once

#include <cstddef>
#include <cstdint>

class ISpeechEncoder {
public:
    virtual ~ISpeechEncoder() = default;
    virtual bool Open(uint32_t bitRate) = 0;
    virtual uint32_t SampleRate() const = 0;
    virtual uint32_t FrameSamples() const = 0;
    virtual size_t LargestFrameBytes() const = 0;
    virtual int Mode() const = 0;
    // One frame of FrameSamples() samples into frame (LargestFrameBytes() of room): its
    // size, or 0 on failure.
    virtual size_t Encode(const int16_t* samples, uint8_t* frame) = 0;
};
