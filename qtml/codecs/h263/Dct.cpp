#include "qtml/codecs/h263/Dct.h"

#include <cmath>

namespace {

// Half the cosines of k * pi / 16: the weights of the butterfly factorisation of the
// orthonormal 8-point DCT (even part a 4-point DCT, odd part a symmetric 4x4 matrix).
struct Cosines {
    float c[8];
    Cosines()
    {
        const double pi = std::acos(-1.0);
        for (int k = 0; k < 8; ++k)
            c[k] = static_cast<float>(0.5 * std::cos(k * pi / 16));
    }
};

const Cosines kCos;

// An 8x8 block as eight rows; every step works on whole rows, so that the compiler
// turns each into vector operations over the eight columns.
struct Rows {
    float r[8][8];
    float* Flat() { return &r[0][0]; }
};

inline void Transpose(const Rows& in, Rows& out)
{
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x)
            out.r[x][y] = in.r[y][x];
    }
}

// One-dimensional forward DCT down the columns: out row k = frequency k.
void ForwardColumns(const Rows& in, Rows& out)
{
    const float* c = kCos.c;
    for (int i = 0; i < 8; ++i) {
        float s07 = in.r[0][i] + in.r[7][i], d07 = in.r[0][i] - in.r[7][i];
        float s16 = in.r[1][i] + in.r[6][i], d16 = in.r[1][i] - in.r[6][i];
        float s25 = in.r[2][i] + in.r[5][i], d25 = in.r[2][i] - in.r[5][i];
        float s34 = in.r[3][i] + in.r[4][i], d34 = in.r[3][i] - in.r[4][i];
        float e0 = s07 + s34, e3 = s07 - s34, e1 = s16 + s25, e2 = s16 - s25;
        out.r[0][i] = c[4] * (e0 + e1);
        out.r[4][i] = c[4] * (e0 - e1);
        out.r[2][i] = c[2] * e3 + c[6] * e2;
        out.r[6][i] = c[6] * e3 - c[2] * e2;
        out.r[1][i] = c[1] * d07 + c[3] * d16 + c[5] * d25 + c[7] * d34;
        out.r[3][i] = c[3] * d07 - c[7] * d16 - c[1] * d25 - c[5] * d34;
        out.r[5][i] = c[5] * d07 - c[1] * d16 + c[7] * d25 + c[3] * d34;
        out.r[7][i] = c[7] * d07 - c[5] * d16 + c[3] * d25 - c[1] * d34;
    }
}

// The transposed flow graph: the inverse, the transform being orthonormal.
void InverseColumns(const Rows& in, Rows& out)
{
    const float* c = kCos.c;
    for (int i = 0; i < 8; ++i) {
        float x0 = in.r[0][i], x1 = in.r[1][i], x2 = in.r[2][i], x3 = in.r[3][i];
        float x4 = in.r[4][i], x5 = in.r[5][i], x6 = in.r[6][i], x7 = in.r[7][i];
        float e0 = c[4] * (x0 + x4), e1 = c[4] * (x0 - x4);
        float e3 = c[2] * x2 + c[6] * x6, e2 = c[6] * x2 - c[2] * x6;
        float s07 = e0 + e3, s34 = e0 - e3, s16 = e1 + e2, s25 = e1 - e2;
        float d07 = c[1] * x1 + c[3] * x3 + c[5] * x5 + c[7] * x7;
        float d16 = c[3] * x1 - c[7] * x3 - c[1] * x5 - c[5] * x7;
        float d25 = c[5] * x1 - c[1] * x3 + c[7] * x5 + c[3] * x7;
        float d34 = c[7] * x1 - c[5] * x3 + c[3] * x5 - c[1] * x7;
        out.r[0][i] = s07 + d07;
        out.r[7][i] = s07 - d07;
        out.r[1][i] = s16 + d16;
        out.r[6][i] = s16 - d16;
        out.r[2][i] = s25 + d25;
        out.r[5][i] = s25 - d25;
        out.r[3][i] = s34 + d34;
        out.r[4][i] = s34 - d34;
    }
}

// Nearest integer, halves away from zero; a form that vectorises.
inline int32_t RoundToInt(float value)
{
    return static_cast<int32_t>(value + (value < 0.0f ? -0.5f : 0.5f));
}

} // namespace

void ForwardDct(const int16_t samples[64], int32_t coefficients[64])
{
    Rows block;
    Rows first;
    float* flat = block.Flat();
    for (int i = 0; i < 64; ++i)
        flat[i] = samples[i];
    ForwardColumns(block, first);
    Transpose(first, block);
    ForwardColumns(block, first);
    Transpose(first, block);
    for (int i = 0; i < 64; ++i)
        coefficients[i] = RoundToInt(flat[i]);
}

void InverseDct(const int16_t coefficients[64], int16_t samples[64])
{
    bool dcOnly = true;
    for (int i = 1; i < 64 && dcOnly; ++i)
        dcOnly = coefficients[i] == 0;
    if (dcOnly) {
        int32_t value = RoundToInt(coefficients[0] / 8.0f);
        value = value < -256 ? -256 : (value > 255 ? 255 : value);
        for (int i = 0; i < 64; ++i)
            samples[i] = static_cast<int16_t>(value);
        return;
    }
    Rows block;
    Rows first;
    float* flat = block.Flat();
    for (int i = 0; i < 64; ++i)
        flat[i] = coefficients[i];
    InverseColumns(block, first);
    Transpose(first, block);
    InverseColumns(block, first);
    Transpose(first, block);
    for (int i = 0; i < 64; ++i) {
        int32_t value = RoundToInt(flat[i]);
        samples[i] = static_cast<int16_t>(value < -256 ? -256 : (value > 255 ? 255 : value));
    }
}
