// AMR-NB speech frames from the opencore-amr encoder: 20 ms of 8 kHz mono a frame, in
// one of the eight modes, each frame in the storage format 3GPP files hold (a header
// byte naming the mode, then the speech bits). The mode is the fastest one not above
// the bit rate asked for; discontinuous transmission stays off, so every frame is speech.
#pragma once

#include <cstddef>
#include <cstdint>

class CAmrNbEncoder {
public:
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr uint32_t kFrameSamples = 160;
    static constexpr int kModes = 8;
    // The largest frame: 12.2 kbit/s, 244 bits and the header.
    static constexpr size_t kLargestFrameBytes = 32;
    static constexpr uint32_t kDefaultBitRate = 12200;

    CAmrNbEncoder() = default;
    ~CAmrNbEncoder();
    CAmrNbEncoder(const CAmrNbEncoder&) = delete;
    CAmrNbEncoder& operator=(const CAmrNbEncoder&) = delete;

    // The mode for a bit rate: the fastest not above it, the slowest below them all;
    // 0 asks for the default.
    static int ModeFor(uint32_t bitRate);
    static uint32_t BitRateOf(int mode);

    bool Open(uint32_t bitRate);
    int Mode() const { return m_mode; }
    // One frame of kFrameSamples samples into frame (kLargestFrameBytes of room): its
    // size, or 0 on failure.
    size_t Encode(const int16_t* samples, uint8_t* frame);

private:
    void* m_state = nullptr;
    int m_mode = 0;
};
