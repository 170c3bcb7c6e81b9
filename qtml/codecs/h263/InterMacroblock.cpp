/*
 * Turns one macroblock and its motion vector into quantised levels and into the samples a decoder
 * would rebuild. Predict fills the prediction buffer, Quantise compares the current picture with
 * it and leaves the levels and the coded block pattern, and Reconstruct joins the three, so they
 * run in that order, the last two at the same qp. IsSkippable stands apart: it keeps no state and
 * compares directly with the reference at the zero vector.
 */
#include "qtml/codecs/h263/InterMacroblock.h"

#include <algorithm>
#include <cstring>

#include "qtml/codecs/h263/BlockCoding.h"
#include "qtml/codecs/h263/BlockSad.h"
#include "qtml/codecs/h263/Prediction.h"

bool CInterMacroblock::IsSkippable(const CPicture& current, const CPicture& reference, const MacroblockPlace& place,
                                   int qp)
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        const uint8_t* predicted = BlockOf(reference, place, b, stride);
        // The cheap SAD test comes first, so the transform runs only for blocks that might still
        // hold a coefficient; one such block ends the check.
        if (Sad8(source, stride, predicted, stride) <= InterZeroSad(qp))
            continue;
        int16_t levels[64];
        if (QuantiseInterBlock(source, stride, predicted, stride, qp, levels))
            return false;
    }
    return true;
}

const uint8_t* CInterMacroblock::PredictionOf(int b, int& stride) const
{
    if (b < 4) {
        stride = 16;
        // Block 3 starts at 128 + 8 = 136, which is row 8, column 8 of the 16-wide luminance.
        return m_prediction + (b >> 1) * 8 * 16 + (b & 1) * 8;
    }
    stride = 8;
    return m_prediction + (b == 4 ? 256 : 320);
}

void CInterMacroblock::Predict(const CPicture& reference, const MacroblockPlace& place, MotionVector vector)
{
    PredictBlock(reference.Plane(kPlaneY), place.lumaStride, place.mbX * 16, place.mbY * 16, vector, 16, m_prediction);
    MotionVector chroma = ChromaVector(vector);
    PredictBlock(reference.Plane(kPlaneCb), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 256);
    PredictBlock(reference.Plane(kPlaneCr), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 320);
}

void CInterMacroblock::Quantise(const CPicture& current, const MacroblockPlace& place, int qp)
{
    m_cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int stride;
        int predictedStride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        const uint8_t* predicted = PredictionOf(b, predictedStride);
        if (Sad8(source, stride, predicted, predictedStride) <= InterZeroSad(qp)) {
            // Levels() hands out all six blocks, so those of an earlier macroblock must not linger
            // here.
            std::fill(m_levels[b], m_levels[b] + 64, int16_t{0});
            continue;
        }
        if (QuantiseInterBlock(source, stride, predicted, predictedStride, qp, m_levels[b]))
            m_cbp |= 32 >> b;
    }
}

void CInterMacroblock::Reconstruct(int qp, CPicture& reconstruction, const MacroblockPlace& place) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        int predictedStride;
        uint8_t* target = BlockOf(reconstruction, place, b, stride);
        const uint8_t* predicted = PredictionOf(b, predictedStride);
        // Block 0 is bit 32 and block 5 bit 1, as Quantise set them.
        if ((m_cbp & (32 >> b)) == 0) {
            for (int y = 0; y < 8; ++y)
                std::memcpy(target + y * stride, predicted + y * predictedStride, 8);
            continue;
        }
        ReconstructBlock(m_levels[b], qp, false, predicted, predictedStride, target, stride);
    }
}
