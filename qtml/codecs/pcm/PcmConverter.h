// Turns interleaved PCM (16-bit signed little-endian, or 8-bit unsigned) of one or two
// channels into one float plane per output channel, on the 16-bit scale, mixing stereo
// down to mono or copying mono to both channels when the output asks for it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CPcmConverter {
public:
    bool Configure(int inputChannels, int bitsPerSample, int outputChannels);
    size_t BytesPerFrame() const { return static_cast<size_t>(m_inputChannels) * (m_bitsPerSample / 8); }
    // Appends frames to planes[0..outputChannels).
    void Convert(const uint8_t* pcm, size_t frames, std::vector<float>* planes) const;

private:
    float Sample(const uint8_t* at) const;

    int m_inputChannels = 0;
    int m_bitsPerSample = 0;
    int m_outputChannels = 0;
};
