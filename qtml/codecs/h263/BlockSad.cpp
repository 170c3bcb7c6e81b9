#include "qtml/codecs/h263/BlockSad.h"

#include <emmintrin.h>

#include "qtml/codecs/h263/HalfSample.h"

namespace {

// The two 64-bit halves that _mm_sad_epu8 leaves.
inline int32_t Total(__m128i sums)
{
    return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_srli_si128(sums, 8));
}

} // namespace

int32_t Sad16(const uint8_t* block, const uint8_t* reference, int stride)
{
    __m128i sums = _mm_setzero_si128();
    for (int y = 0; y < 16; ++y, block += stride, reference += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(block), LoadSamples16(reference)));
    return Total(sums);
}

int32_t Sad16Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    __m128i sums = _mm_setzero_si128();
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < 16; ++y, block += stride, reference += stride)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(block), DiagonalHalf16(reference, stride)));
        return Total(sums);
    }
    // _mm_avg_epu8 is (a + b + 1) >> 1, the rounding of the other half positions.
    const int other = halfX != 0 ? 1 : stride;
    for (int y = 0; y < 16; ++y, block += stride, reference += stride) {
        const __m128i predicted = _mm_avg_epu8(LoadSamples16(reference), LoadSamples16(reference + other));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(block), predicted));
    }
    return Total(sums);
}

int32_t Sad8Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    __m128i sums = _mm_setzero_si128();
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < 8; ++y, block += stride, reference += stride)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples8(block), DiagonalHalf8(reference, stride)));
        return _mm_cvtsi128_si32(sums);
    }
    if (halfX == 0 && halfY == 0)
        return Sad8(block, stride, reference, stride);
    const int other = halfX != 0 ? 1 : stride;
    for (int y = 0; y < 8; ++y, block += stride, reference += stride) {
        const __m128i predicted = _mm_avg_epu8(LoadSamples8(reference), LoadSamples8(reference + other));
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples8(block), predicted));
    }
    return _mm_cvtsi128_si32(sums);
}

int32_t Sad8(const uint8_t* block, int blockStride, const uint8_t* reference, int referenceStride)
{
    __m128i sums = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, block += blockStride, reference += referenceStride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples8(block), LoadSamples8(reference)));
    return _mm_cvtsi128_si32(sums);
}

int32_t Activity16(const uint8_t* block, int stride)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i sums = zero;
    const uint8_t* row = block;
    for (int y = 0; y < 16; ++y, row += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(row), zero));
    const int mean = (Total(sums) + 128) >> 8;
    const __m128i means = _mm_set1_epi8(static_cast<char>(mean));
    sums = zero;
    for (int y = 0; y < 16; ++y, block += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(block), means));
    return Total(sums);
}
