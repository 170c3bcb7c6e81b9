// Resizes one 8-bit plane (luminance or one chrominance component) to the coded
// picture's size: area averaging along an axis that shrinks, bilinear interpolation
// along one that grows, with the weights of the BGRA frame scaler, so that a YCbCr
// source scales as its RGB form does. Writes straight into the caller's plane.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/ScaleAxis.h"

class CPlaneScaler {
public:
    // False when a size is not positive or memory could not be had.
    bool Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight);
    void Scale(const uint8_t* input, ptrdiff_t inputStride, uint8_t* output, ptrdiff_t outputStride);

private:
    ScaleAxis m_horizontal;
    ScaleAxis m_vertical;
    int m_inputHeight = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    std::unique_ptr<uint16_t[]> m_rows;  // horizontally scaled rows, 8.8 fixed point
    std::unique_ptr<uint32_t[]> m_sums;  // one output row's vertical sums
    // The horizontal weights as eight 16-bit lanes per output sample, zero past its taps,
    // for outputs whose eight samples from the first tap lie inside the row.
    std::unique_ptr<int16_t[]> m_lanes;
    int m_laneOutputs = 0;  // outputs [0, m_laneOutputs) have lanes
};
