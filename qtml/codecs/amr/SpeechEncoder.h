// One AMR speech encoder, narrowband or wideband: 20 ms frames of mono PCM at the codec's
// rate, each in the storage format 3GPP files hold (a header byte naming the mode, then
// the speech bits), in the one mode the bit rate chose.
#pragma once

#include <cstddef>
#include <cstdint>

// The mode for a bit rate among a codec's mode rates, slowest first: the fastest not
// above it, the slowest below them all.
inline int ModeForBitRate(const uint32_t* modeRates, int modes, uint32_t bitRate)
{
    int mode = 0;
    while (mode + 1 < modes && modeRates[mode + 1] <= bitRate)
        ++mode;
    return mode;
}

class ISpeechEncoder {
public:
    virtual ~ISpeechEncoder() = default;
    virtual bool Open(uint32_t bitRate) = 0;
    virtual uint32_t SampleRate() const = 0;
    virtual uint32_t FrameSamples() const = 0;
    // How many samples later than they went in the decoded speech comes out: the
    // encoder's look-ahead with the decoder's filters.
    virtual uint32_t DelaySamples() const = 0;
    virtual size_t LargestFrameBytes() const = 0;
    virtual int Mode() const = 0;
    // One frame of FrameSamples() samples into frame (LargestFrameBytes() of room): its
    // size, or 0 on failure.
    virtual size_t Encode(const int16_t* samples, uint8_t* frame) = 0;
};
