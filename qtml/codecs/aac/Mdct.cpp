#include "qtml/codecs/aac/Mdct.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kM = CMdct::kOutputLength;
constexpr int kQuarter = kM / 2;

}  // namespace

CMdct::CMdct()
    : m_window(kInputLength), m_preTwiddle(kQuarter), m_postTwiddle(kQuarter), m_work(kQuarter), m_folded(kM),
      m_fft(kQuarter)
{
    for (int n = 0; n < kInputLength; ++n)
        m_window[n] = static_cast<float>(std::sin(kPi * (n + 0.5) / kInputLength));
    // The decoder's inverse carries 2/N; the factor 2 of the forward transform makes the
    // overlap-added output equal to the input.
    for (int p = 0; p < kQuarter; ++p) {
        const double pre = -kPi * p / kM;
        const double post = -kPi * (4 * p + 1) / (4.0 * kM);
        m_preTwiddle[p] = std::complex<float>(static_cast<float>(2.0 * std::cos(pre)), static_cast<float>(2.0 * std::sin(pre)));
        m_postTwiddle[p] = std::complex<float>(static_cast<float>(std::cos(post)), static_cast<float>(std::sin(post)));
    }
}

void CMdct::Forward(const float* input, float* output)
{
    // Fold the windowed quarters (a, b, c, d) into the DCT-IV input (-c' - d, a - b'),
    // where ' is reversal.
    const float* w = m_window.data();
    for (int n = 0; n < kQuarter; ++n) {
        const int c = 3 * kQuarter - 1 - n;
        const int d = 3 * kQuarter + n;
        m_folded[n] = -input[c] * w[c] - input[d] * w[d];
        const int a = n;
        const int b = kM - 1 - n;
        m_folded[kQuarter + n] = input[a] * w[a] - input[b] * w[b];
    }
    // DCT-IV of length M through an M/2-point complex FFT of interleaved even and
    // reversed odd samples.
    for (int p = 0; p < kQuarter; ++p)
        m_work[p] = std::complex<float>(m_folded[2 * p], m_folded[kM - 1 - 2 * p]) * m_preTwiddle[p];
    m_fft.Forward(m_work.data());
    for (int q = 0; q < kQuarter; ++q) {
        const std::complex<float> y = m_work[q] * m_postTwiddle[q];
        output[2 * q] = y.real();
        output[kM - 1 - 2 * q] = -y.imag();
    }
}
