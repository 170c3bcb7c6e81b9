// A macroblock coded INTER: its motion-compensated prediction from the reference, the
// levels of what the prediction leaves, and the reconstruction a decoder forms from
// both. H.263 and MPEG-4 code these alike and differ only in how the levels are sent.
#pragma once

#include <cstdint>

#include "qtml/codecs/h263/MacroblockPlace.h"
#include "qtml/codecs/h263/MotionEstimator.h"
#include "qtml/codecs/h263/Picture.h"

class CInterMacroblock {
public:
    // Below this SAD per quantiser step the zero vector is tried for a skip.
    static constexpr int32_t kSkipTrialSadPerQp = 96;
    // Whether the zero vector leaves every block of the macroblock without
    // coefficients at qp, so that it may be skipped.
    static bool IsSkippable(const CPicture& current, const CPicture& reference, const MacroblockPlace& place, int qp);

    void Predict(const CPicture& reference, const MacroblockPlace& place, MotionVector vector);
    // Levels of current less the prediction, in zigzag order; a block whose SAD
    // rules out any coefficient is not transformed.
    void Quantise(const CPicture& current, const MacroblockPlace& place, int qp);
    // The prediction, with the residual of the coded blocks added.
    void Reconstruct(int qp, CPicture& reconstruction, const MacroblockPlace& place) const;

    int Cbp() const { return m_cbp; } // six bits, Y1 highest, Cr lowest
    const int16_t (&Levels() const)[6][64] { return m_levels; }

private:
    const uint8_t* PredictionOf(int b, int& stride) const;

    int16_t m_levels[6][64];
    int m_cbp = 0;
    // 16x16 luminance, then 8x8 Cb and Cr.
    uint8_t m_prediction[256 + 64 + 64];
};
