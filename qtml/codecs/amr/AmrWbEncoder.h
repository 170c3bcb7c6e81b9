// AMR-WB speech frames from the vo-amrwbenc encoder: 20 ms of 16 kHz mono a frame, in
// one of the nine modes. The mode is the fastest one not above
// the bit rate asked for; discontinuous transmission stays off, so every frame is speech.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/amr/SpeechEncoder.h"

class CAmrWbEncoder : public ISpeechEncoder {
public:
    static constexpr uint32_t kSampleRate = 16000;
    static constexpr uint32_t kFrameSamples = 320;
    // The 5 ms look-ahead, and the filters between 12.8 kHz and 16 kHz of the encoder and
    // the decoder: 95 samples, as ffmpeg decodes a sweep.
    static constexpr uint32_t kDelaySamples = 95;
    static constexpr int kModes = 9;
    // The largest frame: 23.85 kbit/s, 477 bits and the header.
    static constexpr size_t kLargestFrameBytes = 61;
    static constexpr uint32_t kDefaultBitRate = 12650;

    CAmrWbEncoder() = default;
    ~CAmrWbEncoder() override;
    CAmrWbEncoder(const CAmrWbEncoder&) = delete;
    CAmrWbEncoder& operator=(const CAmrWbEncoder&) = delete;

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
