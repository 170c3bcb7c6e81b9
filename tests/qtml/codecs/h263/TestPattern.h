// Synthetic source frames for the encoder tests and benchmark: 75% colour bars over
// the upper part, a band of texture panning one and a half pixels per frame, a grey
// ramp at the bottom, a white marker with a dark core bouncing across the whole
// frame, and a little noise that differs from frame to frame. Top-down BGRA.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CTestPattern {
public:
    CTestPattern(int width, int height, int noise = 3) : m_width(width), m_height(height), m_noise(noise) {}
    // Frame number index with rows stride bytes apart (at least width * 4).
    void Render(int index, uint8_t* bgra, ptrdiff_t stride) const;
    std::vector<uint8_t> Frame(int index) const;

private:
    int m_width;
    int m_height;
    int m_noise;
};
