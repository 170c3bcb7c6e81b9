#include "qtml/codecs/h263/BlockSad.h"

#include <emmintrin.h>

namespace {

inline __m128i Load16(const uint8_t* p)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

inline __m128i Load8(const uint8_t* p)
{
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

// The two 64-bit halves that _mm_sad_epu8 leaves.
inline int32_t Total(__m128i sums)
{
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

// (a + b + c + d + 2) >> 2 for eight samples widened to 16 bits.
inline __m128i Average4(__m128i a, __m128i b, __m128i c, __m128i d)
{
    const __m128i two = _mm_set1_epi16(2);
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_add_epi16(_mm_add_epi16(c, d), two)), 2);
}

// The diagonal half-sample prediction of 16 samples of one row.
inline __m128i Diagonal16(const uint8_t* row, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i a = Load16(row), b = Load16(row + 1), c = Load16(row + stride), d = Load16(row + stride + 1);
    const __m128i low = Average4(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(c, zero),
                                 _mm_unpacklo_epi8(d, zero));
    const __m128i high = Average4(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                  _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero));
    return _mm_packus_epi16(low, high);
}

inline __m128i Diagonal8(const uint8_t* row, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i sum = Average4(_mm_unpacklo_epi8(Load8(row), zero), _mm_unpacklo_epi8(Load8(row + 1), zero),
                                 _mm_unpacklo_epi8(Load8(row + stride), zero),
                                 _mm_unpacklo_epi8(Load8(row + stride + 1), zero));
    return _mm_packus_epi16(sum, zero);
}

} // namespace

int32_t Sad16(const uint8_t* block, const uint8_t* reference, int stride)
{
    __m128i sums = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, block += stride, reference += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load16(block), Load16(reference)));
    return Total(sums);
}

int32_t Sad16Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    __m128i sums = _mm_setzero_si128();
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < 16; ++y, block += stride, reference += stride)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(Load16(block), Diagonal16(reference, stride)));
        return Total(sums);
    }
    // _mm_avg_epu8 is (a + b + 1) >> 1, the rounding of the other half positions.
    const int other = halfX != 0 ? 1 : stride;
    for (int y = 0; y < 16; ++y, block += stride, reference += stride) {
        const __m128i predicted = _mm_avg_epu8(Load16(reference), Load16(reference + other));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load16(block), predicted));
    }
    return Total(sums);
}

int32_t Sad8Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    __m128i sums = _mm_setzero_si128();
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < 8; ++y, block += stride, reference += stride)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(Load8(block), Diagonal8(reference, stride)));
        return _mm_cvtsi128_si32(sums);
    }
    if (halfX == 0 && halfY == 0)
        return Sad8(block, stride, reference, stride);
    const int other = halfX != 0 ? 1 : stride;
    for (int y = 0; y < 8; ++y, block += stride, reference += stride) {
        const __m128i predicted = _mm_avg_epu8(Load8(reference), Load8(reference + other));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load8(block), predicted));
    }
    return _mm_cvtsi128_si32(sums);
}

int32_t Sad8(const uint8_t* block, int blockStride, const uint8_t* reference, int referenceStride)
{
    __m128i sums = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, block += blockStride, reference += referenceStride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load8(block), Load8(reference)));
    return _mm_cvtsi128_si32(sums);
}

int32_t Activity16(const uint8_t* block, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    const uint8_t* row = block;
    for (int y = 0; y < 16; ++y, row += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load16(row), zero));
    const int mean = (Total(sums) + 128) >> 8;
    const __m128i means = _mm_set1_epi8(static_cast<char>(mean));
    sums = zero;
    for (int y = 0; y < 16; ++y, block += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(Load16(block), means));
    return Total(sums);
}
