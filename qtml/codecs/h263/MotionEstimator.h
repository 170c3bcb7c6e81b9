// Motion search for the macroblocks of a P picture on luminance SAD: the best of a few
// predicted candidates (zero, the neighbours' vectors, last picture's vectors here and
// below), a small-diamond descent from there, then the eight half-sample positions
// around the winner, where chrominance SAD decides between close luminance costs.
// Costs add the bits of the vector difference, so that vectors stay coherent where
// the picture gives no clear answer.
//
// Baseline H.263 has no vectors pointing outside the picture. Vectors are kept within
// -16..15.5 and such that every displayed sample predicts from displayed samples: a
// decoder may treat the area beyond the display size as it likes.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/Picture.h"

struct MotionVector {
    int x = 0; // half samples
    int y = 0;
};

inline bool operator==(MotionVector a, MotionVector b)
{
    return a.x == b.x && a.y == b.y;
}

// Luminance vector halved, quarter positions rounded to the half position between.
inline MotionVector ChromaVector(MotionVector luma)
{
    return MotionVector{(luma.x >> 1) | (luma.x & 1), (luma.y >> 1) | (luma.y & 1)};
}

struct MacroblockMotion {
    MotionVector vector;
    int32_t sad = 0;      // luminance SAD at vector
    int32_t zeroSad = 0;  // luminance SAD at the zero vector
    int32_t activity = 0; // sum of absolute differences from the luminance mean
};

// A P macroblock is coded INTRA where its activity undercuts the best SAD by this much.
constexpr int32_t kIntraMargin = 500;

inline bool PrefersIntra(const MacroblockMotion& motion)
{
    return motion.activity + kIntraMargin < std::min(motion.zeroSad, motion.sad);
}

// The range of vector components a macroblock may use, in half samples.
struct VectorLimits {
    int minX, maxX, minY, maxY;
};
VectorLimits LimitsFor(const CPicture& picture, int mbX, int mbY);

// Median prediction with the neighbours' vectors of the current picture; intra and
// skipped neighbours count as zero (the caller stores them so).
MotionVector PredictVector(const MotionVector* vectors, int columns, int mbX, int mbY);

// The difference the bitstream carries, wrapped into -32..31.
inline int WrapDifference(int difference)
{
    return difference < -32 ? difference + 64 : (difference > 31 ? difference - 64 : difference);
}

class CMotionEstimator {
public:
    bool Open(int mbColumns, int mbRows);
    // Searches every macroblock of current against reference; lambda weighs vector bits.
    void Estimate(const CPicture& current, const CPicture& reference, int lambda);
    const MacroblockMotion& At(int mbIndex) const { return m_motion[mbIndex]; }
    // Forgets the vectors of the last picture (after an INTRA picture).
    void Reset();
    // Each macroblock's cost for the rate controller: the luminance activity of an
    // INTRA picture, else what the cheaper of INTRA and the search's vector would take.
    void MeasureComplexity(const CPicture& current, bool intra, int32_t* complexity) const;

private:
    // One macroblock's search: its samples, the reference at the same place, the range
    // allowed, the predicted vector and the weight of vector bits.
    struct Search {
        const uint8_t* block;
        const uint8_t* origin;
        int stride;
        VectorLimits limits;
        MotionVector predictor;
        int lambda;
        bool Allows(MotionVector v) const
        {
            return v.x >= limits.minX && v.x <= limits.maxX && v.y >= limits.minY && v.y <= limits.maxY;
        }
    };
    int Cost(const Search& search, MotionVector vector) const;
    static int WithVectorBits(const Search& search, MotionVector vector, int32_t sad);
    // Starts from the zero vector, whose SAD the caller has.
    MotionVector SearchWholeSamples(const Search& search, int index, int32_t zeroSad, int& bestCost) const;
    // lumaCost: the luminance cost of the vector chosen.
    MotionVector RefineHalfSamples(const Search& search, MotionVector centre, int centreCost, const CPicture& current,
                                   const CPicture& reference, int index, int& lumaCost) const;

    std::unique_ptr<MacroblockMotion[]> m_motion;
    std::unique_ptr<MotionVector[]> m_previous; // last picture's vectors
    std::unique_ptr<MotionVector[]> m_current;
    int m_columns = 0;
    int m_rows = 0;
};

// SAD of both 8x8 chrominance blocks of a macroblock predicted with a chrominance vector.
int32_t ChromaSad(const CPicture& current, const CPicture& reference, int mbX, int mbY, MotionVector vector);
