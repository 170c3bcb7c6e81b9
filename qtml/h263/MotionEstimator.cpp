/*
 * Finds, for each macroblock of a picture, the half-sample vector that best predicts it from a
 * reference picture, and records the SADs and activity needed to choose a coding mode. Estimate
 * walks the macroblocks in raster order; each starts from vectors already found in this picture
 * and from those of the picture before, descends in whole samples, then refines by half samples.
 * Cost weighs luminance SAD against vector bits, and ChromaSad decides between near ties. Open
 * must succeed before Reset or Estimate. Estimate ends by swapping its two vector arrays, so
 * pictures must be passed in coding order.
 */
#include "qtml/h263/MotionEstimator.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <new>

#include "qtml/h263/VlcTables.h"

namespace {

// Below this SAD a macroblock is taken as still without a search.
constexpr int32_t kStillSad = 128;
// Each descent step moves one whole sample, so the walk ends at most 24 samples from the best
// candidate.
constexpr int kMaxDescent = 24;

// Clamps c between the smaller and the larger of a and b, which leaves the middle value: 3, 7, 5
// gives max(3, min(7, 5)) = 5.
inline int Median(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Floor and ceiling halves of a half-sample component.
inline int FloorHalf(int v)
{
    // The shift rounds down for negatives too, so the low bit can be read as a half step forward:
    // -3 is whole -2 plus a half. Division would give -1 and address the wrong sample.
    return v >> 1;
}

} // namespace

// Limits are in half samples and keep the block, with the extra row or column that interpolation
// reads, inside the picture. At width 176, column 9 starts at 144 and gets min(31, 2 * 16) = 31;
// column 10 starts at 160 and gets 0. The range contains zero in every case, so the zero vector is
// legal for any macroblock.
VectorLimits LimitsFor(const CPicture& picture, int mbX, int mbY)
{
    const int x0 = mbX * 16;
    const int y0 = mbY * 16;
    VectorLimits limits;
    limits.minX = std::max(-32, -2 * x0);
    limits.minY = std::max(-32, -2 * y0);
    // A macroblock reaching past the display edge may only look back from it.
    limits.maxX = x0 + 16 <= picture.Width() ? std::min(31, 2 * (picture.Width() - 16 - x0)) : 0;
    limits.maxY = y0 + 16 <= picture.Height() ? std::min(31, 2 * (picture.Height() - 16 - y0)) : 0;
    return limits;
}

// Reads the left, above and above-right entries, so the array must be filled in raster order. In
// the first row the left vector is used alone; a median with two zeros would throw it away.
MotionVector PredictVector(const MotionVector* vectors, int columns, int mbX, int mbY)
{
    const int index = mbY * columns + mbX;
    MotionVector left = mbX > 0 ? vectors[index - 1] : MotionVector{};
    if (mbY == 0)
        return left;
    MotionVector above = vectors[index - columns];
    // The last column has no neighbour above and to the right; index - columns + 1 would be the
    // first entry of the current row, so zero stands in.
    MotionVector aboveRight = mbX + 1 < columns ? vectors[index - columns + 1] : MotionVector{};
    return MotionVector{Median(left.x, above.x, aboveRight.x), Median(left.y, above.y, aboveRight.y)};
}

int32_t Sad16(const uint8_t* block, const uint8_t* reference, int stride)
{
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y, block += stride, reference += stride) {
        for (int x = 0; x < 16; ++x)
            sum += std::abs(block[x] - reference[x]);
    }
    return sum;
}

namespace {

// Interpolates the reference while comparing, without a buffer. Halves round up: 10 and 11 predict
// (10 + 11 + 1) >> 1 = 11. A half offset reads one column or row beyond the block, which the
// caller must have kept inside the plane.
template <int size>
int32_t SadHalf(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    int32_t sum = 0;
    const uint8_t* right = reference + halfX;
    const uint8_t* below = reference + halfY * stride;
    const uint8_t* diagonal = below + halfX;
    if (halfX != 0 && halfY != 0) {
        for (int y = 0; y < size; ++y) {
            for (int x = 0; x < size; ++x) {
                int predicted = (reference[x] + right[x] + below[x] + diagonal[x] + 2) >> 2;
                sum += std::abs(block[x] - predicted);
            }
            block += stride;
            reference += stride;
            right += stride;
            below += stride;
            diagonal += stride;
        }
        return sum;
    }
    // With neither half set, other equals reference and (2r + 1) >> 1 gives r back, so this path
    // also yields a plain SAD. ChromaSad depends on that for whole-sample vectors.
    const uint8_t* other = halfX != 0 ? right : below;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            sum += std::abs(block[x] - ((reference[x] + other[x] + 1) >> 1));
        block += stride;
        reference += stride;
        other += stride;
    }
    return sum;
}

} // namespace

int32_t Sad16Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY)
{
    return SadHalf<16>(block, reference, stride, halfX, halfY);
}

// The vector is a chrominance one already, in half samples. One stride and offset serve both
// planes of both pictures, so the pictures must share a layout.
int32_t ChromaSad(const CPicture& current, const CPicture& reference, int mbX, int mbY, MotionVector vector)
{
    const int stride = current.PlaneWidth(kPlaneCb);
    const size_t offset = static_cast<size_t>(mbY) * 8 * stride + mbX * 8;
    const ptrdiff_t moved = static_cast<ptrdiff_t>(vector.y >> 1) * stride + (vector.x >> 1);
    int32_t sum = 0;
    for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane) {
        sum += SadHalf<8>(current.Plane(plane) + offset, reference.Plane(plane) + offset + moved, stride, vector.x & 1,
                          vector.y & 1);
    }
    return sum;
}

int32_t Activity16(const uint8_t* block, int stride)
{
    int32_t total = 0;
    const uint8_t* row = block;
    for (int y = 0; y < 16; ++y, row += stride) {
        for (int x = 0; x < 16; ++x)
            total += row[x];
    }
    // Mean of the 256 samples, rounded to nearest. A flat macroblock scores exactly 0 in the sum
    // below, and detail raises it.
    const int mean = (total + 128) >> 8;
    int32_t sum = 0;
    for (int y = 0; y < 16; ++y, block += stride) {
        for (int x = 0; x < 16; ++x)
            sum += std::abs(block[x] - mean);
    }
    return sum;
}

bool CMotionEstimator::Open(int mbColumns, int mbRows)
{
    const size_t count = static_cast<size_t>(mbColumns) * mbRows;
    m_columns = mbColumns;
    m_rows = mbRows;
    m_motion.reset(new (std::nothrow) MacroblockMotion[count]);
    m_previous.reset(new (std::nothrow) MotionVector[count]);
    m_current.reset(new (std::nothrow) MotionVector[count]);
    // Any failed allocation shows up here as false, and the object must not be used then.
    return m_motion && m_previous && m_current;
}

// Clears the temporal candidates only. The current array needs no clearing, as Estimate writes
// each entry before a later macroblock reads it.
void CMotionEstimator::Reset()
{
    std::fill(m_previous.get(), m_previous.get() + static_cast<size_t>(m_columns) * m_rows, MotionVector{});
}

// SAD plus lambda times the bits of the vector difference: SAD 900 with 6 bits at lambda 4 costs
// 924. A lambda of 0 gives the bare SAD. No limits are checked here, so callers must test the
// vector first.
int CMotionEstimator::Cost(const uint8_t* block, const uint8_t* reference, int stride, MotionVector vector,
                           MotionVector predictor, int lambda) const
{
    const uint8_t* position = reference + FloorHalf(vector.y) * stride + FloorHalf(vector.x);
    int32_t sad = (vector.x | vector.y) & 1 ? Sad16Half(block, position, stride, vector.x & 1, vector.y & 1)
                                            : Sad16(block, position, stride);
    int bits = MvdBits(WrapDifference(vector.x - predictor.x)) + MvdBits(WrapDifference(vector.y - predictor.y));
    return sad + lambda * bits;
}

void CMotionEstimator::Estimate(const CPicture& current, const CPicture& reference, int lambda)
{
    const int stride = current.PlaneWidth(kPlaneY);
    for (int mbY = 0; mbY < m_rows; ++mbY) {
        for (int mbX = 0; mbX < m_columns; ++mbX) {
            const int index = mbY * m_columns + mbX;
            const size_t offset = static_cast<size_t>(mbY) * 16 * stride + mbX * 16;
            const uint8_t* block = current.Plane(kPlaneY) + offset;
            const uint8_t* origin = reference.Plane(kPlaneY) + offset;
            MacroblockMotion& motion = m_motion[index];
            motion.activity = Activity16(block, stride);
            motion.zeroSad = Sad16(block, origin, stride);
            motion.vector = MotionVector{};
            motion.sad = motion.zeroSad;
            m_current[index] = MotionVector{};
            // A still macroblock keeps the zero vector and SAD set above, so its record is
            // complete without a search.
            if (motion.zeroSad < kStillSad)
                continue;

            const VectorLimits limits = LimitsFor(current, mbX, mbY);
            const MotionVector predictor = PredictVector(m_current.get(), m_columns, mbX, mbY);
            auto inside = [&limits](MotionVector v) {
                return v.x >= limits.minX && v.x <= limits.maxX && v.y >= limits.minY && v.y <= limits.maxY;
            };
            // Full-sample candidates: the half-sample ones rounded towards zero.
            auto full = [](MotionVector v) { return MotionVector{v.x / 2 * 2, v.y / 2 * 2}; };
            // Left, above and above-right come from this picture. The macroblock below has not
            // been searched yet, so its vector is taken from the picture before.
            MotionVector candidates[6] = {
                full(predictor),
                mbX > 0 ? full(m_current[index - 1]) : MotionVector{},
                mbY > 0 ? full(m_current[index - m_columns]) : MotionVector{},
                mbY > 0 && mbX + 1 < m_columns ? full(m_current[index - m_columns + 1]) : MotionVector{},
                full(m_previous[index]),
                mbY + 1 < m_rows ? full(m_previous[index + m_columns]) : MotionVector{},
            };
            MotionVector best{};
            // The zero vector is the starting best and pays for its own difference from the
            // predictor, so the candidates compete on equal terms.
            int bestCost = motion.zeroSad + lambda * (MvdBits(WrapDifference(-predictor.x)) + MvdBits(WrapDifference(-predictor.y)));
            for (const MotionVector& candidate : candidates) {
                // Neighbours had other limits, so their vectors may point outside the picture from
                // here.
                if (candidate == best || !inside(candidate))
                    continue;
                int cost = Cost(block, origin, stride, candidate, predictor, lambda);
                if (cost < bestCost) {
                    bestCost = cost;
                    best = candidate;
                }
            }
            // Small diamond in whole samples until the centre wins.
            static const MotionVector kDiamond[4] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
            for (int step = 0; step < kMaxDescent; ++step) {
                // The centre stays fixed while its four neighbours are tried, so each step goes to
                // the cheapest of them. Only a strictly lower cost moves it, so the walk cannot
                // circle.
                MotionVector centre = best;
                for (const MotionVector& move : kDiamond) {
                    MotionVector probe{centre.x + move.x, centre.y + move.y};
                    if (!inside(probe))
                        continue;
                    int cost = Cost(block, origin, stride, probe, predictor, lambda);
                    if (cost < bestCost) {
                        bestCost = cost;
                        best = probe;
                    }
                }
                if (best == centre)
                    break;
            }
            // The whole-sample winner and its eight half-sample neighbours on luminance;
            // then, among those close to the best, the one that also predicts the
            // chrominance best. A luminance vector in half samples gives a chrominance
            // vector rounded to half samples, so neighbours that look alike on
            // luminance can differ on chrominance.
            const MotionVector centre = best;
            MotionVector probes[9];
            int costs[9];
            int count = 0;
            int bestLuma = bestCost;
            for (int dy = -1; dy <= 1; ++dy) {
                for (int dx = -1; dx <= 1; ++dx) {
                    MotionVector probe{centre.x + dx, centre.y + dy};
                    if (!inside(probe))
                        continue;
                    int cost = dx == 0 && dy == 0 ? bestCost : Cost(block, origin, stride, probe, predictor, lambda);
                    probes[count] = probe;
                    costs[count++] = cost;
                    bestLuma = std::min(bestLuma, cost);
                }
            }
            // Allows a quarter above the best: 1000 admits costs up to 1250. The best probe itself
            // passes, so the loop below always picks one.
            const int closeEnough = bestLuma + bestLuma / 4;
            MotionVector chromaSeen[9];
            int32_t chromaSads[9];
            int chromaCount = 0;
            // Costs now include chrominance and cannot be compared with the earlier luminance-only
            // best.
            bestCost = INT32_MAX;
            for (int i = 0; i < count; ++i) {
                if (costs[i] > closeEnough)
                    continue;
                // Several luminance probes can share one chrominance vector, so each distinct one
                // is measured once and looked up afterwards.
                const MotionVector chroma = ChromaVector(probes[i]);
                int seen = 0;
                while (seen < chromaCount && !(chromaSeen[seen] == chroma))
                    ++seen;
                if (seen == chromaCount) {
                    chromaSeen[chromaCount] = chroma;
                    chromaSads[chromaCount++] = ChromaSad(current, reference, mbX, mbY, chroma);
                }
                int cost = costs[i] + chromaSads[seen];
                if (cost < bestCost) {
                    bestCost = cost;
                    best = probes[i];
                }
            }
            motion.vector = best;
            // Stored without vector bits or chrominance, so it compares directly with zeroSad and
            // activity.
            motion.sad = best == MotionVector{} ? motion.zeroSad
                                                : Cost(block, origin, stride, best, predictor, 0);
            m_current[index] = best;
        }
    }
    // This picture's vectors become the temporal candidates of the next; the old ones are
    // overwritten then.
    m_previous.swap(m_current);
}
