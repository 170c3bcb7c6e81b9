/*
 * Computes the transform by decimation in time: Forward permutes the data with the constructor's
 * bit-reversal table, then runs butterfly stages of doubling length on the constructor's twiddles.
 */
#include "qtml/codecs/aac/Fft.h"

#include <cmath>
#include <utility>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

CFft::CFft(int size) : m_size(size), m_reversed(size), m_twiddles(size / 2)
{
    int bits = 0;
    while ((1 << bits) < size)
        ++bits;
    for (int i = 0; i < size; ++i) {
        // Mirrors the low bits of the index: for size 8, 1 (001) becomes 4 (100). The uint16_t
        // table limits the size to 65536.
        int reversed = 0;
        for (int b = 0; b < bits; ++b) {
            if (i & (1 << b))
                reversed |= 1 << (bits - 1 - b);
        }
        m_reversed[i] = static_cast<uint16_t>(reversed);
    }
    for (int k = 0; k < size / 2; ++k) {
        const double angle = -2.0 * kPi * k / size;
        m_twiddles[k] = std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
}

void CFft::Forward(std::complex<float>* data) const
{
    for (int i = 0; i < m_size; ++i) {
        const int j = m_reversed[i];
        // The permutation is its own inverse, so swapping only when j is larger handles each pair
        // once; swapping at both ends would undo it.
        if (j > i)
            std::swap(data[i], data[j]);
    }
    // The first two stages need no multiplications: radix-4 butterflies on quads.
    for (int i = 0; i + 3 < m_size; i += 4) {
        const std::complex<float> a = data[i] + data[i + 1];
        const std::complex<float> b = data[i] - data[i + 1];
        const std::complex<float> c = data[i + 2] + data[i + 3];
        const std::complex<float> d = data[i + 2] - data[i + 3];
        const std::complex<float> dRotated(d.imag(), -d.real());  // d * -i
        data[i] = a + c;
        data[i + 2] = a - c;
        data[i + 1] = b + dRotated;
        data[i + 3] = b - dRotated;
    }
    for (int half = 4; half < m_size; half *= 2) {
        // A stage merges blocks of 2 * half points and needs exp(-2 pi i k / (2 * half)), found by
        // stepping through the one table: size 512 with half 4 gives stride 64.
        const int stride = m_size / (2 * half);
        for (int start = 0; start < m_size; start += 2 * half) {
            std::complex<float>* low = data + start;
            std::complex<float>* high = low + half;
            for (int k = 0; k < half; ++k) {
                const std::complex<float> w = m_twiddles[k * stride];
                const float re = high[k].real() * w.real() - high[k].imag() * w.imag();
                const float im = high[k].real() * w.imag() + high[k].imag() * w.real();
                const std::complex<float> t(re, im);
                high[k] = low[k] - t;
                low[k] += t;
            }
        }
    }
}
