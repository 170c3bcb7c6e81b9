// The transforms against a direct double-precision evaluation of the DCT formulas, with
// the accuracy rules IEEE 1180 sets for an inverse DCT: the encoder's reconstruction
// must stay as close to any conforming decoder as those rules allow.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "qtml/codecs/h263/Dct.h"

namespace {

// basis[k][n]: weight of sample n in frequency k of the orthonormal 8-point DCT.
struct Basis {
    double basis[8][8];
    Basis()
    {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k) {
            for (int n = 0; n < 8; ++n)
                basis[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * pi / 16);
        }
    }
};

const Basis kBasis;

// out = B in B^T (forward) or B^T in B (inverse), in double precision.
void Reference(const int16_t in[64], double out[64], bool inverse)
{
    double rows[64];
    for (int y = 0; y < 8; ++y) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0.0;
            for (int n = 0; n < 8; ++n)
                sum += (inverse ? kBasis.basis[n][k] : kBasis.basis[k][n]) * in[y * 8 + n];
            rows[y * 8 + k] = sum;
        }
    }
    for (int x = 0; x < 8; ++x) {
        for (int k = 0; k < 8; ++k) {
            double sum = 0.0;
            for (int n = 0; n < 8; ++n)
                sum += (inverse ? kBasis.basis[n][k] : kBasis.basis[k][n]) * rows[n * 8 + x];
            out[k * 8 + x] = sum;
        }
    }
}

void ReferenceForward(const int16_t in[64], double out[64])
{
    Reference(in, out, false);
}

void ReferenceInverse(const int16_t in[64], double out[64])
{
    Reference(in, out, true);
}

// The IEEE 1180 generator: a linear congruential sequence mapped onto [-low, high].
class CRandom {
public:
    int Next(int low, int high)
    {
        m_state = m_state * 1103515245 + 12345;
        double x = static_cast<double>(m_state & 0x7FFFFFFF) / 2147483647.0;
        return static_cast<int>(std::floor(x * (low + high + 1.0))) - low;
    }

private:
    uint32_t m_state = 1;
};

int Clip(double value, int low, int high)
{
    long rounded = std::lround(value);
    return static_cast<int>(rounded < low ? low : (rounded > high ? high : rounded));
}

} // namespace

TEST(Dct, InverseMeetsIeee1180Accuracy)
{
    struct Range {
        int low;
        int high;
        int sign;
    } ranges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
    for (const Range& range : ranges) {
        CRandom random;
        double errorSum[64] = {};
        double squareSum[64] = {};
        int peak = 0;
        const int blocks = 10000;
        for (int n = 0; n < blocks; ++n) {
            int16_t samples[64];
            for (int i = 0; i < 64; ++i)
                samples[i] = static_cast<int16_t>(range.sign * random.Next(range.low, range.high));
            double exact[64];
            ReferenceForward(samples, exact);
            int16_t coefficients[64];
            for (int i = 0; i < 64; ++i)
                coefficients[i] = static_cast<int16_t>(Clip(exact[i], -2048, 2047));
            double reference[64];
            ReferenceInverse(coefficients, reference);
            int16_t ours[64];
            InverseDct(coefficients, ours);
            for (int i = 0; i < 64; ++i) {
                int error = ours[i] - Clip(reference[i], -256, 255);
                peak = std::max(peak, std::abs(error));
                errorSum[i] += error;
                squareSum[i] += error * error;
            }
        }
        double totalError = 0.0;
        double totalSquare = 0.0;
        for (int i = 0; i < 64; ++i) {
            EXPECT_LE(squareSum[i] / blocks, 0.06) << "position " << i << " range " << range.low;
            EXPECT_LE(std::fabs(errorSum[i] / blocks), 0.015) << "position " << i << " range " << range.low;
            totalError += errorSum[i];
            totalSquare += squareSum[i];
        }
        EXPECT_LE(peak, 1) << "range " << range.low;
        EXPECT_LE(totalSquare / (64.0 * blocks), 0.02) << "range " << range.low;
        EXPECT_LE(std::fabs(totalError / (64.0 * blocks)), 0.0015) << "range " << range.low;
    }
}

TEST(Dct, InverseOfZeroInputIsZero)
{
    int16_t coefficients[64] = {};
    int16_t samples[64];
    InverseDct(coefficients, samples);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ(samples[i], 0);
}

TEST(Dct, ForwardRoundsTheExactTransform)
{
    CRandom random;
    for (int n = 0; n < 2000; ++n) {
        int16_t samples[64];
        for (int i = 0; i < 64; ++i)
            samples[i] = static_cast<int16_t>(random.Next(255, 255));
        double exact[64];
        ReferenceForward(samples, exact);
        int32_t ours[64];
        ForwardDct(samples, ours);
        for (int i = 0; i < 64; ++i)
            ASSERT_LE(std::fabs(ours[i] - exact[i]), 0.5 + 1e-3) << "block " << n << " coefficient " << i;
    }
}
