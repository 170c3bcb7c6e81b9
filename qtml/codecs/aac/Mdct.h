// The forward MDCT of AAC long windows: 2048 windowed samples to 1024 coefficients,
// scaled as the decoder's inverse expects, so that a decoder reproduces the input.
// Uses the sine window, computed through a 512-point complex FFT.
#pragma once

#include <complex>
#include <vector>

#include "qtml/codecs/aac/Fft.h"

class CMdct {
public:
    static constexpr int kInputLength = 2048;
    static constexpr int kOutputLength = 1024;

    CMdct();
    // input: the previous frame's 1024 samples followed by the current frame's.
    void Forward(const float* input, float* output);

private:
    std::vector<float> m_window;
    std::vector<std::complex<float>> m_preTwiddle;
    std::vector<std::complex<float>> m_postTwiddle;
    std::vector<std::complex<float>> m_work;
    std::vector<float> m_folded;
    CFft m_fft;
};
