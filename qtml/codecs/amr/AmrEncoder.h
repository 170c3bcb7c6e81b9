// AMR speech frames from one codec library, narrowband or wideband alike: the Codec
// traits give the rates, the modes and the library's three calls. The mode is the
// fastest one not above the bit rate asked for; discontinuous transmission stays off, so
// every frame is speech.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/amr/SpeechEncoder.h"

template <class Codec>
class CAmrEncoder : public ISpeechEncoder {
public:
    static constexpr uint32_t kSampleRate = Codec::kSampleRate;
    static constexpr uint32_t kFrameSamples = Codec::kFrameSamples;
    static constexpr uint32_t kDelaySamples = Codec::kDelaySamples;
    static constexpr int kModes = Codec::kModes;
    static constexpr size_t kLargestFrameBytes = Codec::kLargestFrameBytes;
    static constexpr uint32_t kDefaultBitRate = Codec::kDefaultBitRate;

    CAmrEncoder() = default;
    ~CAmrEncoder() override
    {
        if (m_state != nullptr)
            Codec::Exit(m_state);
    }
    CAmrEncoder(const CAmrEncoder&) = delete;
    CAmrEncoder& operator=(const CAmrEncoder&) = delete;

    // The mode for a bit rate: the fastest not above it, the slowest below them all;
    // 0 asks for the default.
    static int ModeFor(uint32_t bitRate)
    {
        return ModeForBitRate(Codec::kModeBitRates, kModes, bitRate == 0 ? kDefaultBitRate : bitRate);
    }
    static uint32_t BitRateOf(int mode) { return mode >= 0 && mode < kModes ? Codec::kModeBitRates[mode] : 0; }

    bool Open(uint32_t bitRate) override
    {
        if (m_state != nullptr)
            Codec::Exit(m_state);
        m_mode = ModeFor(bitRate);
        m_state = Codec::Init();
        return m_state != nullptr;
    }
    uint32_t SampleRate() const override { return kSampleRate; }
    uint32_t FrameSamples() const override { return kFrameSamples; }
    uint32_t DelaySamples() const override { return kDelaySamples; }
    size_t LargestFrameBytes() const override { return kLargestFrameBytes; }
    int Mode() const override { return m_mode; }
    size_t Encode(const int16_t* samples, uint8_t* frame) override
    {
        if (m_state == nullptr)
            return 0;
        const int size = Codec::Encode(m_state, m_mode, samples, frame);
        return size > 0 && static_cast<size_t>(size) <= kLargestFrameBytes ? static_cast<size_t>(size) : 0;
    }

private:
    void* m_state = nullptr;
    int m_mode = 0;
};
