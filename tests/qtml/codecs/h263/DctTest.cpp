// The transforms against a direct double-precision evaluation of the DCT formulas, with
// the accuracy rules IEEE 1180 sets for an inverse DCT: the encoder's reconstruction
// must stay as close to any conforming decoder as those rules allow.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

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

namespace {

// floor((|c| - deadZone) / (2 qp)), at most 127, signed: the quantiser as written down.
int Level(int c, int qp, int deadZone)
{
    int magnitude = std::max(0, std::abs(c) - deadZone) / (2 * qp);
    magnitude = std::min(magnitude, 127);
    return c < 0 ? -magnitude : magnitude;
}

} // namespace

// The fixed-point transform may round a coefficient either way when the exact value
// lies within 0.2 of a half; its levels must be those of one of the two roundings, for
// every quantiser, whole residuals and INTRA sample blocks, small and extreme.
TEST(Dct, FusedQuantiserGivesTheLevelsOfTheExactTransform)
{
    struct Case {
        const char* name;
        bool residual;
        int low, high; // samples in [-low, high], or the residual's in [-low, high]
        bool singleFrequency;
    } cases[] = {
        {"flat residual", true, 4, 4, false},    {"residual", true, 40, 40, false},
        {"full residual", true, 255, 255, false}, {"single frequency", true, 0, 0, true},
        {"intra", false, 0, 255, false},          {"dark intra", false, 0, 16, false},
        {"bright intra", false, -240, 255, false},
    };
    for (const Case& c : cases) {
        CRandom random;
        for (int n = 0; n < 400; ++n) {
            uint8_t source[64];
            uint8_t predicted[64];
            int16_t difference[64];
            for (int i = 0; i < 64; ++i) {
                int value = random.Next(c.low, c.high);
                if (c.residual) {
                    source[i] = static_cast<uint8_t>(value > 0 ? value : 0);
                    predicted[i] = static_cast<uint8_t>(value < 0 ? -value : 0);
                } else {
                    source[i] = static_cast<uint8_t>(value);
                }
                difference[i] = static_cast<int16_t>(source[i] - (c.residual ? predicted[i] : 0));
            }
            // A single frequency of growing amplitude: its row of the first pass holds all
            // the energy in one coefficient, so any early stop on energy is at its edge.
            if (c.singleFrequency) {
                const int v = n % 8, u = n / 8 % 8;
                const double amplitude = 1.0 + n * 0.6;
                for (int i = 0; i < 64; ++i) {
                    const double sample = amplitude * kBasis.basis[v][i / 8] * kBasis.basis[u][i % 8];
                    const int value = static_cast<int>(std::lround(sample));
                    source[i] = static_cast<uint8_t>(128 + value);
                    predicted[i] = 128;
                    difference[i] = static_cast<int16_t>(value);
                }
            }
            // Every fourth block the extreme: a checkerboard at full swing.
            else if (n % 4 == 3) {
                for (int i = 0; i < 64; ++i) {
                    bool up = ((i >> 3) + i) % 2 == 0;
                    source[i] = up ? 255 : 0;
                    predicted[i] = up || !c.residual ? 0 : 255;
                    difference[i] = static_cast<int16_t>(source[i] - (c.residual ? predicted[i] : 0));
                }
            }
            double exact[64];
            ReferenceForward(difference, exact);
            for (int qp = 1; qp <= 31; ++qp) {
                const int deadZone = c.residual ? qp / 2 : 0;
                // INTRA blocks code their DC term apart.
                const int first = c.residual ? 0 : 1;
                int16_t levels[64];
                bool coded = ForwardDctQuantise(source, 8, c.residual ? predicted : nullptr, 8, qp, deadZone, first,
                                                levels);
                // Levels are written only for a block that has some; otherwise all are zero.
                if (!coded)
                    std::fill(levels, levels + 64, int16_t{0});
                bool any = false;
                for (int i = first; i < 64; ++i) {
                    const int below = Level(static_cast<int>(std::lround(exact[i] - 0.2)), qp, deadZone);
                    const int above = Level(static_cast<int>(std::lround(exact[i] + 0.2)), qp, deadZone);
                    ASSERT_TRUE(levels[i] == below || levels[i] == above)
                        << c.name << " block " << n << " qp " << qp << " position " << i << ": " << levels[i]
                        << " for " << exact[i];
                    any = any || levels[i] != 0;
                }
                ASSERT_EQ(coded, any) << c.name << " block " << n << " qp " << qp;
            }
        }
    }
}

// The inverse keeps as many fraction bits as the largest coefficient leaves room for,
// and goes the float way beyond +-1023. At each such limit, blocks whose every
// coefficient has the limit's size and the signs that pile up on one sample (far past
// the clipping) must still clip the way the exact transform does, on every sample.
TEST(Dct, InverseHoldsAtTheLimitsOfItsPrecisions)
{
    const int limits[] = {63, 64, 127, 128, 255, 256, 511, 512, 1023, 1024, 2047};
    for (int limit : limits) {
        for (int target = 0; target < 64; target += 9) {
            for (int sign = -1; sign <= 1; sign += 2) {
                int16_t coefficients[64];
                for (int v = 0; v < 8; ++v) {
                    for (int u = 0; u < 8; ++u) {
                        double weight = kBasis.basis[v][target / 8] * kBasis.basis[u][target % 8];
                        coefficients[v * 8 + u] = static_cast<int16_t>((weight < 0 ? -sign : sign) * limit);
                    }
                }
                double reference[64];
                ReferenceInverse(coefficients, reference);
                int16_t ours[64];
                InverseDct(coefficients, ours);
                for (int i = 0; i < 64; ++i) {
                    ASSERT_LE(std::abs(ours[i] - Clip(reference[i], -256, 255)), 1)
                        << "limit " << limit << " target " << target << " sign " << sign << " sample " << i;
                }
            }
        }
    }
}
