// AMR-NB speech frames from the opencore-amr encoder: 20 ms of 8 kHz mono a frame, in
// one of the eight modes. The mode is the fastest one not above
// the bit rate asked for; discontinuous transmission stays off, so every frame is speech.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/amr/SpeechEncoder.h"

class CAmrNbEncoder : public ISpeechEncoder {
public:
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr uint32_t kFrameSamples = 160;
    // The 5 ms look-ahead of the linear prediction.
    static constexpr uint32_t kDelaySamples = 40;
    static constexpr int kModes = 8;
    // The largest frame: 12.2 kbit/s, 244 bits and the header.
    static constexpr size_t kLargestFrameBytes = 32;
    static constexpr uint32_t kDefaultBitRate = 12200;

    CAmrNbEncoder() = default;
    ~CAmrNbEncoder() override;
    CAmrNbEncoder(const CAmrNbEncoder&) = delete;
    CAmrNbEncoder& operator=(const CAmrNbEncoder&) = delete;

    // The mode for a bit rate: the fastest not above it, the slowest below them all;
    // 0 asks for the default.
    static int ModeFor(uint32_t bitRate);
    static uint32_t BitRateOf(int mode);

    bool Open(uint32_t bitRate) override;
    uint32_t SampleRate() const override { return kSampleRate; }
    uint32_t FrameSamples() const override { return kFrameSamples; }
    uint32_t DelaySamples() const override { return kDelaySamples; }
    size_t LargestFrameBytes() const override { return kLargestFrameBytes; }
    int Mode() const override { return m_mode; }
    size_t Encode(const int16_t* samples, uint8_t* frame) override;

private:
    void* m_state = nullptr;
    int m_mode = 0;
};
