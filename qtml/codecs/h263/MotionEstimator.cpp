/*
 * Finds a motion vector for each macroblock of a picture against the reference, weighing the SAD
 * against the bits the vector costs. Estimate walks the macroblocks in raster order: a nearly
 * unchanged one keeps the zero vector, the others go through a whole-sample search from likely
 * candidates and then a half-sample refinement that also looks at chrominance. Vectors found
 * earlier in the picture serve as predictors and candidates, and those of the picture before as
 * further candidates, so Open and Reset come before the first Estimate. MeasureComplexity reads
 * the results afterwards.
 */
#include "qtml/codecs/h263/MotionEstimator.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <new>

#include "qtml/codecs/h263/BlockSad.h"
#include "qtml/codecs/h263/VlcTables.h"

namespace {

// Below this SAD a macroblock is taken as still without a search.
constexpr int32_t kStillSad = 128;
// Each step moves one whole sample, so the descent ends at most 24 samples from the candidate it
// started at.
constexpr int kMaxDescent = 24;

inline int Median(int a, int b, int c)
{
    // For 3, 9 and 5 this is max(3, min(9, 5)) = 5.
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// Floor and ceiling halves of a half-sample component.
inline int FloorHalf(int v)
{
    // Rounds down for negatives too: -3 gives -2, and the half sample left over (-3 & 1 = 1) leads
    // back to -3. Division would give -1 and the wrong position.
    return v >> 1;
}

} // namespace

VectorLimits LimitsFor(const CPicture& picture, int mbX, int mbY)
{
    const int x0 = mbX * 16;
    const int y0 = mbY * 16;
    VectorLimits limits;
    // Limits are in half samples, hence the factor 2. The first column may not look left at all,
    // while the second, at x0 = 16, already has the full -32.
    limits.minX = std::max(-32, -2 * x0);
    limits.minY = std::max(-32, -2 * y0);
    // A macroblock reaching past the display edge may only look back from it.
    limits.maxX = x0 + 16 <= picture.Width() ? std::min(31, 2 * (picture.Width() - 16 - x0)) : 0;
    // With a height of 144, row 7 starts at 112 and could move 2 * 16 = 32 half samples, cut to
    // 31; row 8 starts at 128 and gets 0.
    limits.maxY = y0 + 16 <= picture.Height() ? std::min(31, 2 * (picture.Height() - 16 - y0)) : 0;
    return limits;
}

// The median of the left, above and above-right vectors, taken per component. Neighbours beyond
// the left or right edge count as zero, and the top row uses the left one alone. The entries read
// must already be final, which raster order ensures.
MotionVector PredictVector(const MotionVector* vectors, int columns, int mbX, int mbY)
{
    const int index = mbY * columns + mbX;
    MotionVector left = mbX > 0 ? vectors[index - 1] : MotionVector{};
    if (mbY == 0)
        return left;
    MotionVector above = vectors[index - columns];
    MotionVector aboveRight = mbX + 1 < columns ? vectors[index - columns + 1] : MotionVector{};
    return MotionVector{Median(left.x, above.x, aboveRight.x), Median(left.y, above.y, aboveRight.y)};
}

int32_t ChromaSad(const CPicture& current, const CPicture& reference, int mbX, int mbY, MotionVector vector)
{
    const int stride = current.PlaneWidth(kPlaneCb);
    const size_t offset = static_cast<size_t>(mbY) * 8 * stride + mbX * 8;
    // The vector is in chrominance half samples: the shift gives the whole-sample offset, and the
    // low bits choose the interpolation below.
    const ptrdiff_t moved = static_cast<ptrdiff_t>(vector.y >> 1) * stride + (vector.x >> 1);
    int32_t sum = 0;
    for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane) {
        sum += Sad8Half(current.Plane(plane) + offset, reference.Plane(plane) + offset + moved, stride, vector.x & 1,
                        vector.y & 1);
    }
    return sum;
}

namespace {

// ChromaSad at the nine chrominance vectors around a whole-sample one (both even).
void ChromaRing(const CPicture& current, const CPicture& reference, int mbX, int mbY, MotionVector centre,
                int32_t sads[9])
{
    const int stride = current.PlaneWidth(kPlaneCb);
    const size_t offset = static_cast<size_t>(mbY) * 8 * stride + mbX * 8;
    // Being even, the centre shifts without a remainder. Both planes add into sads, so the caller
    // passes it zeroed.
    const ptrdiff_t moved = static_cast<ptrdiff_t>(centre.y >> 1) * stride + (centre.x >> 1);
    for (int plane = kPlaneCb; plane <= kPlaneCr; ++plane)
        Sad8HalfRingAdd(current.Plane(plane) + offset, reference.Plane(plane) + offset + moved, stride, sads);
}

} // namespace

bool CMotionEstimator::Open(int mbColumns, int mbRows)
{
    const size_t count = static_cast<size_t>(mbColumns) * mbRows;
    m_columns = mbColumns;
    m_rows = mbRows;
    m_motion.reset(new (std::nothrow) MacroblockMotion[count]);
    m_previous.reset(new (std::nothrow) MotionVector[count]);
    m_current.reset(new (std::nothrow) MotionVector[count]);
    // If any allocation failed the estimator must not be used; what was allocated stays owned by
    // the members.
    return m_motion && m_previous && m_current;
}

void CMotionEstimator::Reset()
{
    // Zero vectors add no candidate to the next search, so nothing from an earlier picture steers
    // it.
    std::fill(m_previous.get(), m_previous.get() + static_cast<size_t>(m_columns) * m_rows, MotionVector{});
}

// Gives one figure per macroblock in raster order. For an INTRA picture it is computed from the
// samples alone; otherwise it is the cheapest of the found vector, the zero vector and INTRA
// coding with its margin, which needs Estimate to have run on this same picture.
void CMotionEstimator::MeasureComplexity(const CPicture& current, bool intra, int32_t* complexity) const
{
    const int columns = current.MbColumns();
    const int macroblocks = columns * current.MbRows();
    const int stride = current.PlaneWidth(kPlaneY);
    for (int mb = 0; mb < macroblocks; ++mb) {
        if (intra) {
            const uint8_t* block = current.Plane(kPlaneY) + static_cast<size_t>(mb / columns) * 16 * stride
                + (mb % columns) * 16;
            complexity[mb] = Activity16(block, stride);
            continue;
        }
        const MacroblockMotion& motion = m_motion[mb];
        complexity[mb] = std::min(std::min(motion.sad, motion.zeroSad), motion.activity + kIntraMargin);
    }
}

inline int CMotionEstimator::WithVectorBits(const Search& search, MotionVector vector, int32_t sad)
{
    // The bits are those of the wrapped difference from the predictor. With lambda 3, a SAD of 500
    // and 10 vector bits cost 530.
    int bits = MvdBits(WrapDifference(vector.x - search.predictor.x)) + MvdBits(WrapDifference(vector.y - search.predictor.y));
    return sad + search.lambda * bits;
}

int CMotionEstimator::Cost(const Search& search, MotionVector vector) const
{
    const uint8_t* position = search.origin + FloorHalf(vector.y) * search.stride + FloorHalf(vector.x);
    // One odd component is enough to need interpolation.
    int32_t sad = (vector.x | vector.y) & 1
        ? Sad16Half(search.block, position, search.stride, vector.x & 1, vector.y & 1)
        : Sad16(search.block, position, search.stride);
    return WithVectorBits(search, vector, sad);
}

MotionVector CMotionEstimator::SearchWholeSamples(const Search& search, int index, int32_t zeroSad, int& bestCost) const
{
    // Candidates in whole samples: the half-sample ones rounded towards zero.
    auto whole = [](MotionVector v) { return MotionVector{v.x / 2 * 2, v.y / 2 * 2}; };
    const int mbX = index % m_columns;
    const int mbY = index / m_columns;
    // The vector below comes from the previous picture because this picture's row below has not
    // been searched yet.
    const MotionVector candidates[6] = {
        whole(search.predictor),
        mbX > 0 ? whole(m_current[index - 1]) : MotionVector{},
        mbY > 0 ? whole(m_current[index - m_columns]) : MotionVector{},
        mbY > 0 && mbX + 1 < m_columns ? whole(m_current[index - m_columns + 1]) : MotionVector{},
        whole(m_previous[index]),
        mbY + 1 < m_rows ? whole(m_previous[index + m_columns]) : MotionVector{},
    };
    MotionVector best{};
    // The zero vector starts as the best with the SAD Estimate already has. Later comparisons are
    // strict, so on a tie the earlier vector stays.
    bestCost = WithVectorBits(search, best, zeroSad);
    for (int i = 0; i < 6; ++i) {
        const MotionVector& candidate = candidates[i];
        // Neighbours often agree: a vector already costed cannot win again.
        bool seen = candidate == MotionVector{};
        for (int j = 0; j < i && !seen; ++j)
            seen = candidate == candidates[j];
        if (seen || !search.Allows(candidate))
            continue;
        int cost = Cost(search, candidate);
        if (cost < bestCost) {
            bestCost = cost;
            best = candidate;
        }
    }
    // Small diamond until the centre wins. The way back to the last centre is not
    // costed again: that centre lost.
    static const MotionVector kDiamond[4] = {{2, 0}, {-2, 0}, {0, 2}, {0, -2}};
    // No direction is barred on the first step, as no m equals -1.
    int back = -1;
    for (int step = 0; step < kMaxDescent; ++step) {
        // All probes of a step are taken around this fixed centre, even when best changes between
        // them.
        const MotionVector centre = best;
        int taken = -1;
        for (int m = 0; m < 4; ++m) {
            if (m == back)
                continue;
            MotionVector probe{centre.x + kDiamond[m].x, centre.y + kDiamond[m].y};
            if (!search.Allows(probe))
                continue;
            int cost = Cost(search, probe);
            if (cost < bestCost) {
                bestCost = cost;
                best = probe;
                taken = m;
            }
        }
        if (taken < 0)
            break;
        // Opposite moves sit in pairs in kDiamond: after move 2, (0, 2), the barred one is 3, (0,
        // -2).
        back = taken ^ 1;
    }
    return best;
}

MotionVector CMotionEstimator::RefineHalfSamples(const Search& search, MotionVector centre, int centreCost,
                                                 const CPicture& current, const CPicture& reference, int index,
                                                 int& lumaCost) const
{
    // The whole-sample winner and its eight half-sample neighbours on luminance; then,
    // among those close to the best, the one that also predicts the chrominance best.
    // Chrominance vectors are rounded to half samples, so neighbours that look alike on
    // luminance can differ on chrominance.
    MotionVector probes[9];
    int costs[9];
    int count = 0;
    int bestLuma = centreCost;
    // With all eight positions allowed, one pass over the rows gives their SADs.
    int32_t ring[9];
    // The limits form a rectangle, so two opposite corners within them vouch for all nine
    // positions.
    const bool whole = search.Allows(MotionVector{centre.x - 1, centre.y - 1})
        && search.Allows(MotionVector{centre.x + 1, centre.y + 1});
    if (whole)
        Sad16HalfRing(search.block, search.origin + (centre.y >> 1) * search.stride + (centre.x >> 1), search.stride, ring);
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx) {
            MotionVector probe{centre.x + dx, centre.y + dy};
            if (!search.Allows(probe))
                continue;
            int cost = dx == 0 && dy == 0 ? centreCost
                : whole                   ? WithVectorBits(search, probe, ring[(dy + 1) * 3 + dx + 1])
                                          : Cost(search, probe);
            probes[count] = probe;
            costs[count++] = cost;
            bestLuma = std::min(bestLuma, cost);
        }
    }
    // Chrominance may only decide among positions within a quarter of the best luminance cost:
    // with a best of 400, those up to 500 stay in.
    const int closeEnough = bestLuma + bestLuma / 4;
    MotionVector chromaSeen[9];
    int32_t chromaSads[9];
    int chromaCount = 0;
    MotionVector best = centre;
    // The position with the best luminance cost passes the threshold itself, so best and lumaCost
    // are set by at least one pass of the loop below.
    int bestCost = INT_MAX;
    // A centre on a whole chrominance sample puts the chrominance vectors of all nine
    // on the ring around it: one pass over each plane gives them all.
    const MotionVector chromaCentre = ChromaVector(centre);
    int32_t chromaRing[9] = {};
    const bool chromaWhole = whole && (chromaCentre.x & 1) == 0 && (chromaCentre.y & 1) == 0;
    if (chromaWhole)
        ChromaRing(current, reference, index % m_columns, index / m_columns, chromaCentre, chromaRing);
    for (int i = 0; i < count; ++i) {
        if (costs[i] > closeEnough)
            continue;
        const MotionVector chroma = ChromaVector(probes[i]);
        int32_t chromaSad;
        if (chromaWhole) {
            chromaSad = chromaRing[(chroma.y - chromaCentre.y + 1) * 3 + chroma.x - chromaCentre.x + 1];
        } else {
            // Rounding lets several luminance vectors share one chrominance vector, so each
            // distinct one is measured once and looked up after that.
            int seen = 0;
            while (seen < chromaCount && !(chromaSeen[seen] == chroma))
                ++seen;
            if (seen == chromaCount) {
                chromaSeen[chromaCount] = chroma;
                chromaSads[chromaCount++] = ChromaSad(current, reference, index % m_columns, index / m_columns, chroma);
            }
            chromaSad = chromaSads[seen];
        }
        int cost = costs[i] + chromaSad;
        if (cost < bestCost) {
            bestCost = cost;
            best = probes[i];
            // Kept without the chrominance part, so that Estimate can take off the vector bits and
            // be left with the luminance SAD.
            lumaCost = costs[i];
        }
    }
    return best;
}

void CMotionEstimator::Estimate(const CPicture& current, const CPicture& reference, int lambda)
{
    const int stride = current.PlaneWidth(kPlaneY);
    for (int mbY = 0; mbY < m_rows; ++mbY) {
        for (int mbX = 0; mbX < m_columns; ++mbX) {
            const int index = mbY * m_columns + mbX;
            const size_t offset = static_cast<size_t>(mbY) * 16 * stride + mbX * 16;
            Search search;
            search.block = current.Plane(kPlaneY) + offset;
            search.origin = reference.Plane(kPlaneY) + offset;
            search.stride = stride;
            MacroblockMotion& motion = m_motion[index];
            motion.activity = Activity16(search.block, stride);
            motion.zeroSad = Sad16(search.block, search.origin, stride);
            motion.vector = MotionVector{};
            motion.sad = motion.zeroSad;
            // Set before the early exit below, since later macroblocks read this entry as a
            // neighbour and it still holds a vector from an older picture.
            m_current[index] = MotionVector{};
            if (motion.zeroSad < kStillSad)
                continue;
            search.limits = LimitsFor(current, mbX, mbY);
            // Reads only entries this pass has already written: left, above and above right.
            search.predictor = PredictVector(m_current.get(), m_columns, mbX, mbY);
            search.lambda = lambda;
            int cost = 0;
            MotionVector whole = SearchWholeSamples(search, index, motion.zeroSad, cost);
            int lumaCost = cost;
            MotionVector best = RefineHalfSamples(search, whole, cost, current, reference, index, lumaCost);
            motion.vector = best;
            // The SAD alone: the cost less the vector bits it was weighed with.
            if (!(best == MotionVector{}))
                motion.sad = lumaCost - WithVectorBits(search, best, 0);
            m_current[index] = best;
        }
    }
    // This picture's vectors become the candidates for the next. The older array is reused, and
    // each entry is written before it is read.
    m_previous.swap(m_current);
}
