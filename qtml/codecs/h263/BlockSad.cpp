/*
 * Scores blocks with _mm_sad_epu8, which leaves a partial sum in each 64-bit half of a register;
 * the functions add these row by row and read the halves out at the end. Half-sample predictions
 * are formed on the fly, by rounded averages of two samples or of four. The two ring functions
 * walk the reference once, carrying the previous row forward, so that each row interpolated
 * between two others is scored against the block rows on both sides of it. Nothing is kept between
 * calls.
 */
#include "qtml/codecs/h263/BlockSad.h"

#include <emmintrin.h>

#include <cstddef>

#include "qtml/codecs/h263/HalfSample.h"

namespace {

// The two 64-bit halves that _mm_sad_epu8 leaves.
inline int32_t Total(__m128i sums)
{
    // Reading 32 bits of each half is enough, as even a 16x16 block sums to at most 256 x 255 =
    // 65280.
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

// Expects a half position: with halfX zero the second sample comes from the next row, whatever
// halfY is.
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

namespace {

// One reference row widened to 16 bits as the sums of horizontal neighbours: left
// pairs (column - 1 with column) and right pairs (column with column + 1).
struct PairSums {
    // Low holds columns 0-7 and High columns 8-15. A sum reaches 510 at most, so two rows of them
    // still add up within 16 bits.
    __m128i leftLow, leftHigh, rightLow, rightHigh;
    PairSums(__m128i left, __m128i centre, __m128i right)
    {
        const __m128i zero = _mm_setzero_si128();
        const __m128i centreLow = _mm_unpacklo_epi8(centre, zero), centreHigh = _mm_unpackhi_epi8(centre, zero);
        leftLow = _mm_add_epi16(_mm_unpacklo_epi8(left, zero), centreLow);
        leftHigh = _mm_add_epi16(_mm_unpackhi_epi8(left, zero), centreHigh);
        rightLow = _mm_add_epi16(_mm_unpacklo_epi8(right, zero), centreLow);
        rightHigh = _mm_add_epi16(_mm_unpackhi_epi8(right, zero), centreHigh);
    }
};

// The rounded mean of four samples from the pair sums of two rows. Averaging averages would round
// up twice: samples 0 and 1 over 0 and 0 would give 1, where (1 + 0 + 2) >> 2 is 0. The largest
// result is (510 + 510 + 2) >> 2 = 255, so packing to bytes never clips.
inline __m128i Quarter(__m128i a, __m128i b)
{
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(2)), 2);
}

inline __m128i AddSad(__m128i sums, __m128i block, __m128i predicted)
{
    return _mm_add_epi64(sums, _mm_sad_epu8(block, predicted));
}

} // namespace

// Each interpolation between reference rows r and r + 1 serves the positions below
// block row r and those above block row r + 1.
void Sad16HalfRing(const uint8_t* block, const uint8_t* reference, int stride, int32_t sads[9])
{
    __m128i sums[9];
    for (__m128i& sum : sums)
        sum = _mm_setzero_si128();
    // Begins one row above the block, since block row 0 needs the interpolation between reference
    // rows -1 and 0.
    const uint8_t* row = reference - stride;
    __m128i centre = LoadSamples16(row);
    PairSums pairs(LoadSamples16(row - 1), centre, LoadSamples16(row + 1));
    // Pass y interpolates between reference rows y - 1 and y. Sixteen block rows have seventeen
    // such gaps, so the first pass has no block row above it and the last none below.
    for (int y = 0; y <= 16; ++y) {
        row += stride;
        const __m128i nextCentre = LoadSamples16(row);
        const PairSums next(LoadSamples16(row - 1), nextCentre, LoadSamples16(row + 1));
        const __m128i vertical = _mm_avg_epu8(centre, nextCentre);
        const __m128i diagonalLeft = _mm_packus_epi16(Quarter(pairs.leftLow, next.leftLow),
                                                      Quarter(pairs.leftHigh, next.leftHigh));
        const __m128i diagonalRight = _mm_packus_epi16(Quarter(pairs.rightLow, next.rightLow),
                                                       Quarter(pairs.rightHigh, next.rightHigh));
        // Block row y - 1 sees these from above, block row y from below.
        if (y > 0) {
            const __m128i above = LoadSamples16(block + (y - 1) * stride);
            // The interpolated row lies half a sample below block row y - 1, so dy is 1 and the
            // index (1 + 1) * 3 + dx + 1 runs from 6 to 8.
            sums[6] = AddSad(sums[6], above, diagonalLeft);
            sums[7] = AddSad(sums[7], above, vertical);
            sums[8] = AddSad(sums[8], above, diagonalRight);
        }
        if (y < 16) {
            const __m128i current = LoadSamples16(block + y * stride);
            // For block row y the same predictions lie half a sample higher: dy is -1, giving
            // indices 0 to 2.
            sums[0] = AddSad(sums[0], current, diagonalLeft);
            sums[1] = AddSad(sums[1], current, vertical);
            sums[2] = AddSad(sums[2], current, diagonalRight);
            // The positions left and right (dy = 0) lie within reference row y itself and need
            // nothing from the row before.
            const __m128i left = LoadSamples16(row - 1), right = LoadSamples16(row + 1);
            sums[3] = AddSad(sums[3], current, _mm_avg_epu8(left, nextCentre));
            sums[5] = AddSad(sums[5], current, _mm_avg_epu8(nextCentre, right));
        }
        // The lower row becomes the upper row of the next pass, so this must follow every use of
        // centre and pairs.
        centre = nextCentre;
        pairs = next;
    }
    for (int i = 0; i < 9; ++i) {
        // sums[4] is never accumulated; storing it would overwrite the caller's entry with zero.
        if (i != 4)
            sads[i] = Total(sums[i]);
    }
}

namespace {

// Eight reference samples of one row at columns -1, 0 and +1, widened, and the pair
// sums left (columns -1 and 0) and right (0 and +1).
struct Row8 {
    __m128i centre, left, right;
    explicit Row8(const uint8_t* row)
    {
        const __m128i zero = _mm_setzero_si128();
        centre = _mm_unpacklo_epi8(LoadSamples8(row), zero);
        left = _mm_add_epi16(_mm_unpacklo_epi8(LoadSamples8(row - 1), zero), centre);
        right = _mm_add_epi16(_mm_unpacklo_epi8(LoadSamples8(row + 1), zero), centre);
    }
};

// SADs of two 8-sample predictions against one block row, in the two halves.
inline __m128i AddSadPair(__m128i sums, __m128i blockTwice, __m128i first, __m128i second)
{
    // Packing puts first in the low half and second in the high half, each facing its own copy of
    // the block row.
    return _mm_add_epi64(sums, _mm_sad_epu8(blockTwice, _mm_packus_epi16(first, second)));
}

} // namespace

// As the 16-wide ring, in 16-bit lanes throughout; predictions go two to a register.
void Sad8HalfRingAdd(const uint8_t* block, const uint8_t* reference, int stride, int32_t sads[9])
{
    const __m128i one = _mm_set1_epi16(1), two = _mm_set1_epi16(2);
    // sums[0]: positions 0 and 1, [1]: 2 and 3, [2]: 4 and 5, [3]: 6 and 7, [4]: 8.
    __m128i sums[5];
    for (__m128i& sum : sums)
        sum = _mm_setzero_si128();
    // As in the 16-wide ring, the row above the block has to be loaded before the first pass.
    Row8 previous(reference - stride);
    for (int y = 0; y <= 8; ++y) {
        const Row8 current(reference + static_cast<ptrdiff_t>(y) * stride);
        const __m128i diagonalLeft = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(previous.left, current.left), two), 2);
        const __m128i vertical = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(previous.centre, current.centre), one), 1);
        const __m128i diagonalRight =
            _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(previous.right, current.right), two), 2);
        if (y > 0) {
            const __m128i above = LoadSamples8(block + (y - 1) * stride);
            const __m128i aboveTwice = _mm_unpacklo_epi64(above, above);
            sums[3] = AddSadPair(sums[3], aboveTwice, diagonalLeft, vertical);
            // Position 8 has no partner. The zero prediction only fills the high half, which is
            // not read at the end.
            sums[4] = AddSadPair(sums[4], aboveTwice, diagonalRight, _mm_setzero_si128());
        }
        if (y < 8) {
            const __m128i row = LoadSamples8(block + y * stride);
            const __m128i twice = _mm_unpacklo_epi64(row, row);
            const __m128i left = _mm_srli_epi16(_mm_add_epi16(current.left, one), 1);
            const __m128i right = _mm_srli_epi16(_mm_add_epi16(current.right, one), 1);
            sums[0] = AddSadPair(sums[0], twice, diagonalLeft, vertical);
            sums[1] = AddSadPair(sums[1], twice, diagonalRight, left);
            // current.centre is the uninterpolated row, position 4, paired here with position 5.
            sums[2] = AddSadPair(sums[2], twice, current.centre, right);
        }
        previous = current;
    }
    // The halves of sums[i] are positions 2i and 2i + 1, so sums[2] yields 4 and 5. The caller
    // must have set sads before the first call.
    for (int i = 0; i < 4; ++i) {
        sads[2 * i] += _mm_cvtsi128_si32(sums[i]);
        sads[2 * i + 1] += _mm_cvtsi128_si32(_mm_srli_si128(sums[i], 8));
    }
    sads[8] += _mm_cvtsi128_si32(sums[4]);
}

int32_t Sad8Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    __m128i sums = _mm_setzero_si128();
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < 8; ++y, block += stride, reference += stride)
            sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples8(block), DiagonalHalf8(reference, stride)));
        // Eight samples occupy just the low half, so there is no second half to add.
        return _mm_cvtsi128_si32(sums);
    }
    // Without this exit a whole-sample position would be averaged with the row below.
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
    // Against zero the SAD is the plain sum of the samples. A separate pointer walks the rows
    // because block is needed again from the top.
    for (int y = 0; y < 16; ++y, row += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(row), zero));
    // Rounded mean of 256 samples: a sum of 1000 gives 1128 >> 8 = 4. The maximum, 65280, gives
    // 255, so the mean always fits a byte.
    const int mean = (Total(sums) + 128) >> 8;
    // The cast keeps the bit pattern, and _mm_sad_epu8 reads it back as unsigned, so means above
    // 127 work too.
    const __m128i means = _mm_set1_epi8(static_cast<char>(mean));
    sums = zero;
    for (int y = 0; y < 16; ++y, block += stride)
        sums = _mm_add_epi64(sums, _mm_sad_epu8(LoadSamples16(block), means));
    return Total(sums);
}
