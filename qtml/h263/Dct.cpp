/*
 * Computes the 8x8 DCT and its inverse in floating point as two one-dimensional passes over
 * columns, with a transpose after each: the first turns rows into columns, the second restores the
 * layout. Both directions share one table of weights, filled during static initialisation, so
 * neither may be called from another file's static initialiser.
 */
#include "qtml/h263/Dct.h"

#include <cmath>

namespace {

struct Basis {
    float forward[8][8]; // forward[k][n]: weight of sample n in frequency k
    Basis()
    {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k) {
            // These scales make the basis orthonormal, so the inverse needs only the same table
            // with its indices swapped. A block of all 100 gets a DC of 800, eight times the mean.
            double scale = k == 0 ? std::sqrt(0.125) : 0.5;
            for (int n = 0; n < 8; ++n)
                forward[k][n] = static_cast<float>(scale * std::cos((2 * n + 1) * k * pi / 16));
        }
    }
};

const Basis kBasis;

// out[k][c] = sum over n of weight(k, n) * in[n][c]; with transposed = true the
// weights are taken as weight(n, k). Columns in the inner loop, so it vectorises.
inline void TransformColumns(const float in[64], float out[64], bool transposed)
{
    for (int k = 0; k < 8; ++k) {
        float row[8] = {};
        for (int n = 0; n < 8; ++n) {
            float weight = transposed ? kBasis.forward[n][k] : kBasis.forward[k][n];
            for (int c = 0; c < 8; ++c)
                row[c] += weight * in[n * 8 + c];
        }
        for (int c = 0; c < 8; ++c)
            out[k * 8 + c] = row[c];
    }
}

inline void Transpose(const float in[64], float out[64])
{
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c)
            out[c * 8 + r] = in[r * 8 + c];
    }
}

inline int32_t RoundToInt(float value)
{
    // Halves go up for either sign, so 2.5 gives 3 and -2.5 gives -2; a plain cast would round
    // towards zero.
    return static_cast<int32_t>(std::floor(value + 0.5f));
}

} // namespace

void ForwardDct(const int16_t samples[64], int32_t coefficients[64])
{
    float block[64];
    float first[64];
    float second[64];
    for (int i = 0; i < 64; ++i)
        block[i] = samples[i];
    TransformColumns(block, first, false);
    Transpose(first, block);
    TransformColumns(block, second, false);
    Transpose(second, block);
    for (int i = 0; i < 64; ++i)
        coefficients[i] = RoundToInt(block[i]);
}

void InverseDct(const int16_t coefficients[64], int16_t samples[64])
{
    bool dcOnly = true;
    for (int i = 1; i < 64 && dcOnly; ++i)
        dcOnly = coefficients[i] == 0;
    // A lone DC makes a flat block, so both passes can be skipped: 800 gives 100 everywhere.
    // Rounding and limits match the full path.
    if (dcOnly) {
        int32_t value = RoundToInt(coefficients[0] / 8.0f);
        value = value < -256 ? -256 : (value > 255 ? 255 : value);
        for (int i = 0; i < 64; ++i)
            samples[i] = static_cast<int16_t>(value);
        return;
    }
    float block[64];
    float first[64];
    float second[64];
    for (int i = 0; i < 64; ++i)
        block[i] = coefficients[i];
    TransformColumns(block, first, true);
    Transpose(first, block);
    TransformColumns(block, second, true);
    Transpose(second, block);
    for (int i = 0; i < 64; ++i) {
        int32_t value = RoundToInt(block[i]);
        // The result is held to the 9-bit signed range, -256 to 255, as coefficients that were
        // quantised can overshoot it.
        samples[i] = static_cast<int16_t>(value < -256 ? -256 : (value > 255 ? 255 : value));
    }
}
