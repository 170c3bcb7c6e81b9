// The samples H.263 predicts at half-sample positions, 16 or 8 of one row at a time in
// SSE2: what the motion search compares and the coder predicts from, alike to the bit.
#pragma once

#include <emmintrin.h>

#include <cstdint>

inline __m128i LoadSamples16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i LoadSamples8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// (a + b + c + d + 2) >> 2 for eight samples widened to 16 bits.
inline __m128i AverageOf4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i two = _mm_set1_epi16(2);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(_mm_add_epi16(c, d), two)), 2);
}

// The diagonal half-sample prediction of 16 samples of one row.
inline __m128i DiagonalHalf16(const uint8_t* row, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = LoadSamples16(row), b = LoadSamples16(row + 1);
    const __m128i c = LoadSamples16(row + stride), d = LoadSamples16(row + stride + 1);
    const __m128i low = AverageOf4(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                   _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero));
    const __m128i high = AverageOf4(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                    _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(low, high);
}

inline __m128i DiagonalHalf8(const uint8_t* row, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = LoadSamples8(row), b = LoadSamples8(row + 1);
    const __m128i c = LoadSamples8(row + stride), d = LoadSamples8(row + stride + 1);
    const __m128i sum = AverageOf4(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                   _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero));
    return _mm_packus_epi16(sum, zero);
}
