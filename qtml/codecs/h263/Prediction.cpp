/*
 * Builds a motion-compensated block from a reference plane. PredictBlock splits the vector into a
 * whole-sample offset and half-sample flags, and PredictRows then interpolates row by row into a
 * packed output whose stride is the block size. A half position also reads one column or row
 * beyond the block, so the plane must hold those samples.
 */
#include "qtml/codecs/h263/Prediction.h"

#include <emmintrin.h>

#include <cstddef>

#include "qtml/codecs/h263/HalfSample.h"

namespace {

// One row of the prediction at the half-sample position; _mm_avg_epu8 is
// (a + b + 1) >> 1, the rounding of the horizontal and vertical half positions.
template <int kSize>
inline __m128i PredictedRow(const uint8_t* source, int stride, int halfX, int halfY)
{
    auto load = [](const uint8_t* p) { return kSize == 16 ? LoadSamples16(p) : LoadSamples8(p); };
    if (halfX != 0 && halfY != 0)
        return kSize == 16 ? DiagonalHalf16(source, stride) : DiagonalHalf8(source, stride);
    if (halfX != 0)
        return _mm_avg_epu8(load(source), load(source + 1));
    if (halfY != 0)
        return _mm_avg_epu8(load(source), load(source + stride));
    return load(source);
}

template <int kSize>
void PredictRows(const uint8_t* source, int stride, int halfX, int halfY, uint8_t* out)
{
    for (int row = 0; row < kSize; ++row, source += stride, out += kSize) {
        const __m128i predicted = PredictedRow<kSize>(source, stride, halfX, halfY);
        if (kSize == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), predicted);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out), predicted);
    }
}

} // namespace

void PredictBlock(const uint8_t* plane, int stride, int x, int y, MotionVector vector, int size, uint8_t* out)
{
    // The shift rounds down and the low bit is the half to add, for negative vectors too: -3 gives
    // -2 and a half, which is -1.5 samples.
    const uint8_t* source = plane + static_cast<ptrdiff_t>(y + (vector.y >> 1)) * stride + x + (vector.x >> 1);
    if (size == 16)
        PredictRows<16>(source, stride, vector.x & 1, vector.y & 1, out);
    else
        PredictRows<8>(source, stride, vector.x & 1, vector.y & 1, out);
}
