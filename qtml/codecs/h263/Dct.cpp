#include "qtml/codecs/h263/Dct.h"

#include <emmintrin.h>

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

// The fixed-point transforms: the orthonormal basis in Q15, eight columns at a time in
// 16-bit lanes, products summed in 32 bits by _mm_madd_epi16 on pairs of rows. Each
// pass ends by rounding back to 16 bits with a few fraction bits kept for the next.
struct FixedBasis {
    // forward[k][j]: the weights of frequency k on the row pairs (0, 1) and (2, 3) of
    // the butterfly sums (even k) or differences (odd k).
    __m128i forward[8][2];
    // inverse[n][j]: the weights on output row n of the frequency pairs (0, 2), (4, 6),
    // (1, 3), (5, 7).
    __m128i inverse[4][4];

    static __m128i Pair(double a, double b)
    {
        const uint32_t low = static_cast<uint16_t>(static_cast<int16_t>(std::lround(a * 32768.0)));
        const uint32_t high = static_cast<uint16_t>(static_cast<int16_t>(std::lround(b * 32768.0)));
        return _mm_set1_epi32(static_cast<int>(high << 16 | low));
    }

    FixedBasis()
    {
        const double pi = std::acos(-1.0);
        double b[8][8];
        for (int k = 0; k < 8; ++k) {
            for (int n = 0; n < 8; ++n)
                b[k][n] = (k == 0 ? std::sqrt(0.125) : 0.5) * std::cos((2 * n + 1) * k * pi / 16);
        }
        for (int k = 0; k < 8; ++k) {
            forward[k][0] = Pair(b[k][0], b[k][1]);
            forward[k][1] = Pair(b[k][2], b[k][3]);
        }
        for (int n = 0; n < 4; ++n) {
            inverse[n][0] = Pair(b[0][n], b[2][n]);
            inverse[n][1] = Pair(b[4][n], b[6][n]);
            inverse[n][2] = Pair(b[1][n], b[3][n]);
            inverse[n][3] = Pair(b[5][n], b[7][n]);
        }
    }
};

const FixedBasis kFixed;

// Two rows interleaved sample by sample for multiply-adds on pairs (low: columns 0-3,
// high: 4-7).
struct Interleaved {
    __m128i low, high;
    Interleaved(__m128i a, __m128i b) : low(_mm_unpacklo_epi16(a, b)), high(_mm_unpackhi_epi16(a, b)) {}
};

inline __m128i Half(int shift)
{
    return _mm_set1_epi32(1 << (shift - 1));
}

// Back to 16 bits, dropping `shift` fraction bits with the nearest integer, halves up.
template <int kShift>
inline __m128i Narrow(__m128i low, __m128i high)
{
    return _mm_packs_epi32(_mm_srai_epi32(_mm_add_epi32(low, Half(kShift)), kShift),
                           _mm_srai_epi32(_mm_add_epi32(high, Half(kShift)), kShift));
}

// The same with halves away from zero, the rounding of the floating-point transforms.
inline __m128i RoundAway(__m128i sums, int shift)
{
    const __m128i sign = _mm_srai_epi32(sums, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(sums, sign), sign);
    const __m128i rounded = _mm_srai_epi32(_mm_add_epi32(magnitude, Half(shift)), shift);
    return _mm_sub_epi32(_mm_xor_si128(rounded, sign), sign);
}

template <int kShift>
inline __m128i NarrowAway(__m128i low, __m128i high)
{
    return _mm_packs_epi32(RoundAway(low, kShift), RoundAway(high, kShift));
}

inline __m128i Weigh(const Interleaved& a, __m128i wa, const Interleaved& b, __m128i wb, bool high)
{
    return high ? _mm_add_epi32(_mm_madd_epi16(a.high, wa), _mm_madd_epi16(b.high, wb))
                : _mm_add_epi32(_mm_madd_epi16(a.low, wa), _mm_madd_epi16(b.low, wb));
}

// One forward pass down the columns: finish(k, low, high) takes the 32-bit sums of
// frequency k for columns 0-3 and 4-7.
template <typename Finish>
inline void ForwardPass(const __m128i r[8], Finish finish)
{
    const Interleaved s01(_mm_add_epi16(r[0], r[7]), _mm_add_epi16(r[1], r[6]));
    const Interleaved s23(_mm_add_epi16(r[2], r[5]), _mm_add_epi16(r[3], r[4]));
    const Interleaved d01(_mm_sub_epi16(r[0], r[7]), _mm_sub_epi16(r[1], r[6]));
    const Interleaved d23(_mm_sub_epi16(r[2], r[5]), _mm_sub_epi16(r[3], r[4]));
    for (int k = 0; k < 8; ++k) {
        const Interleaved& a = k % 2 == 0 ? s01 : d01;
        const Interleaved& b = k % 2 == 0 ? s23 : d23;
        finish(k, Weigh(a, kFixed.forward[k][0], b, kFixed.forward[k][1], false),
               Weigh(a, kFixed.forward[k][0], b, kFixed.forward[k][1], true));
    }
}

// Most residual blocks that get this far still quantise to nothing. Each row of
// the first pass (one vertical frequency) becomes eight coefficients of the same
// energy, so none exceeds the row's Euclidean norm: rows whose norm stays below the
// first level's threshold, 2 qp + deadZone - 1/2 in Q4 with a margin for the Q15 basis,
// leave every level zero.
inline bool AllBelowFirstStep(const __m128i rows[8], int qp, int deadZone)
{
    const int32_t threshold = (2 * (2 * qp + deadZone) - 1) * 8;
    const __m128i limit = _mm_set1_epi32(threshold * threshold - threshold * threshold / 256);
    __m128i over = _mm_setzero_si128();
    for (int v = 0; v < 8; ++v) {
        __m128i energy = _mm_madd_epi16(rows[v], rows[v]);
        energy = _mm_add_epi32(energy, _mm_shuffle_epi32(energy, _MM_SHUFFLE(1, 0, 3, 2)));
        energy = _mm_add_epi32(energy, _mm_shuffle_epi32(energy, _MM_SHUFFLE(2, 3, 0, 1)));
        over = _mm_or_si128(over, _mm_cmpgt_epi32(energy, limit));
    }
    return _mm_movemask_epi8(over) == 0;
}

// The same on the whole block before any pass, less tight but cheaper: no coefficient
// exceeds the block's norm, which must stay under the threshold by the 0.2 the fixed
// point may be off: |r| < 2 qp + deadZone - 0.7, here in tenths.
inline bool BlockBelowFirstStep(const __m128i rows[8], int qp, int deadZone)
{
    __m128i energy = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y)
        energy = _mm_add_epi32(energy, _mm_madd_epi16(rows[y], rows[y]));
    energy = _mm_add_epi32(energy, _mm_shuffle_epi32(energy, _MM_SHUFFLE(1, 0, 3, 2)));
    energy = _mm_add_epi32(energy, _mm_shuffle_epi32(energy, _MM_SHUFFLE(2, 3, 0, 1)));
    const int32_t threshold = 10 * (2 * qp + deadZone) - 7;
    return _mm_cvtsi128_si32(energy) * 100 < threshold * threshold;
}

// One inverse pass down the columns: row n of the result is sample row n.
template <int kShift, bool kAway>
inline void InversePass(__m128i r[8])
{
    const Interleaved p02(r[0], r[2]), p46(r[4], r[6]), p13(r[1], r[3]), p57(r[5], r[7]);
    for (int n = 0; n < 4; ++n) {
        const __m128i* w = kFixed.inverse[n];
        const __m128i evenLow = Weigh(p02, w[0], p46, w[1], false), evenHigh = Weigh(p02, w[0], p46, w[1], true);
        const __m128i oddLow = Weigh(p13, w[2], p57, w[3], false), oddHigh = Weigh(p13, w[2], p57, w[3], true);
        if (kAway) {
            r[n] = NarrowAway<kShift>(_mm_add_epi32(evenLow, oddLow), _mm_add_epi32(evenHigh, oddHigh));
            r[7 - n] = NarrowAway<kShift>(_mm_sub_epi32(evenLow, oddLow), _mm_sub_epi32(evenHigh, oddHigh));
        } else {
            r[n] = Narrow<kShift>(_mm_add_epi32(evenLow, oddLow), _mm_add_epi32(evenHigh, oddHigh));
            r[7 - n] = Narrow<kShift>(_mm_sub_epi32(evenLow, oddLow), _mm_sub_epi32(evenHigh, oddHigh));
        }
    }
}

inline void Transpose(__m128i r[8])
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]), a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]), a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]), a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]), a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

inline __m128i LoadRow(const int16_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline void StoreRow(int16_t* p, __m128i row)
{
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), row);
}

inline __m128i LoadSamples(const uint8_t* p)
{
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// Both inverse passes, the first keeping kFraction fraction bits.
template <int kFraction>
inline void InverseRows(__m128i r[8])
{
    InversePass<15 - kFraction, false>(r);
    Transpose(r);
    InversePass<15 + kFraction, true>(r);
}

// The float inverse, kept for blocks whose coefficients are too large for 16-bit
// intermediate sums.
void InverseDctFloat(const int16_t coefficients[64], int16_t samples[64])
{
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

// Samples within -255..255 give forward sums of at most 721 per pass (2.83 x 255), so
// the first pass keeps four fraction bits in 16 bits and its butterflies still fit.
bool ForwardDctQuantise(const uint8_t* source, int stride, const uint8_t* predicted, int predictedStride, int qp,
                        int deadZone, int first, int16_t levels[64])
{
    __m128i r[8];
    for (int y = 0; y < 8; ++y) {
        r[y] = LoadSamples(source + y * stride);
        if (predicted != nullptr)
            r[y] = _mm_sub_epi16(r[y], LoadSamples(predicted + y * predictedStride));
    }
    if (BlockBelowFirstStep(r, qp, deadZone))
        return false;
    __m128i rows[8];
    ForwardPass(r, [&rows](int k, __m128i low, __m128i high) { rows[k] = Narrow<11>(low, high); });
    if (AllBelowFirstStep(rows, qp, deadZone))
        return false;
    Transpose(rows);
    // The second pass rounds magnitudes (halves away from zero) and keeps the signs
    // apart for the quantiser.
    __m128i magnitudes[8];
    __m128i signs[8];
    ForwardPass(rows, [&magnitudes, &signs](int k, __m128i low, __m128i high) {
        const __m128i signLow = _mm_srai_epi32(low, 31), signHigh = _mm_srai_epi32(high, 31);
        low = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(low, signLow), signLow), Half(19)), 19);
        high = _mm_srai_epi32(_mm_add_epi32(_mm_sub_epi32(_mm_xor_si128(high, signHigh), signHigh), Half(19)), 19);
        magnitudes[k] = _mm_packs_epi32(low, high);
        signs[k] = _mm_packs_epi32(signLow, signHigh);
    });
    // floor(m / d) as a high product with floor(2^16 / d), which falls short by at most
    // one; the remainder tells when.
    const int step = 2 * qp;
    const __m128i reciprocal = _mm_set1_epi16(static_cast<short>(65536 / step));
    const __m128i divisor = _mm_set1_epi16(static_cast<short>(step));
    const __m128i belowDivisor = _mm_set1_epi16(static_cast<short>(step - 1));
    const __m128i dead = _mm_set1_epi16(static_cast<short>(deadZone));
    const __m128i maxLevel = _mm_set1_epi16(127);
    __m128i any = _mm_setzero_si128();
    for (int k = 0; k < 8; ++k) {
        const __m128i magnitude = _mm_subs_epu16(magnitudes[k], dead);
        __m128i level = _mm_mulhi_epu16(magnitude, reciprocal);
        const __m128i remainder = _mm_sub_epi16(magnitude, _mm_mullo_epi16(level, divisor));
        level = _mm_sub_epi16(level, _mm_cmpgt_epi16(remainder, belowDivisor));
        level = _mm_min_epi16(level, maxLevel);
        any = _mm_or_si128(any, k == 0 && first != 0 ? _mm_slli_si128(_mm_srli_si128(level, 2), 2) : level);
        r[k] = _mm_sub_epi16(_mm_xor_si128(level, signs[k]), signs[k]);
    }
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF)
        return false;
    // The second pass left frequencies transposed.
    Transpose(r);
    for (int y = 0; y < 8; ++y)
        StoreRow(levels + y * 8, r[y]);
    return true;
}

// The DC term is split off as a whole number of samples (it adds the same to each),
// so the fixed-point path takes every block whose other coefficients stay within
// +-1023; larger ones, which no picture of natural content makes, go the float way.
void InverseDct(const int16_t coefficients[64], int16_t samples[64])
{
    __m128i r[8];
    __m128i largest = _mm_setzero_si128();
    __m128i any = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y) {
        r[y] = LoadRow(coefficients + y * 8);
        __m128i ac = y == 0 ? _mm_slli_si128(_mm_srli_si128(r[y], 2), 2) : r[y];
        any = _mm_or_si128(any, ac);
        largest = _mm_max_epi16(largest, _mm_max_epi16(ac, _mm_sub_epi16(_mm_setzero_si128(), ac)));
    }
    const int dc = coefficients[0];
    if (_mm_movemask_epi8(_mm_cmpeq_epi16(any, _mm_setzero_si128())) == 0xFFFF) {
        int32_t value = RoundToInt(dc / 8.0f);
        value = value < -256 ? -256 : (value > 255 ? 255 : value);
        for (int i = 0; i < 64; ++i)
            samples[i] = static_cast<int16_t>(value);
        return;
    }
    r[0] = _mm_insert_epi16(r[0], dc & 7, 0);
    Transpose(r);
    // As many fraction bits as the largest coefficient leaves room for: the final sums,
    // at most 8 x largest x 2^(15 + fraction), must fit 32 bits.
    int fraction = 7;
    while (fraction >= 3 && _mm_movemask_epi8(_mm_cmpgt_epi16(largest, _mm_set1_epi16(static_cast<short>(8191 >> fraction)))) != 0)
        --fraction;
    switch (fraction) {
    case 7: InverseRows<7>(r); break;
    case 6: InverseRows<6>(r); break;
    case 5: InverseRows<5>(r); break;
    case 4: InverseRows<4>(r); break;
    case 3: InverseRows<3>(r); break;
    default: InverseDctFloat(coefficients, samples); return;
    }
    const __m128i offset = _mm_set1_epi16(static_cast<short>(dc >> 3));
    const __m128i low = _mm_set1_epi16(-256), high = _mm_set1_epi16(255);
    for (int y = 0; y < 8; ++y)
        StoreRow(samples + y * 8, _mm_max_epi16(low, _mm_min_epi16(high, _mm_adds_epi16(r[y], offset))));
}
