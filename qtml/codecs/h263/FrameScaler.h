// Resizes top-down BGRA frames to the coded picture's display size: area averaging
// along an axis that shrinks, bilinear interpolation along one that grows. Separable,
// with fixed-point weights worked out once per size; alpha is not carried.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "qtml/codecs/h263/ScaleAxis.h"

class CFrameScaler {
public:
    // False when a size is not positive or memory could not be had.
    bool Open(int inputWidth, int inputHeight, int outputWidth, int outputHeight);
    // The scaled frame, outputWidth * 4 bytes per row, valid until the next call.
    const uint8_t* Scale(const uint8_t* bgra, ptrdiff_t stride);
    ptrdiff_t OutputStride() const { return static_cast<ptrdiff_t>(m_outputWidth) * 4; }

private:
    ScaleAxis m_horizontal;
    ScaleAxis m_vertical;
    int m_inputWidth = 0;
    int m_inputHeight = 0;
    int m_outputWidth = 0;
    int m_outputHeight = 0;
    std::unique_ptr<uint16_t[]> m_rows;  // horizontally scaled rows, four channels in 8.8 fixed point
    std::unique_ptr<uint8_t[]> m_output;
    // Where an axis shrinks by less than three, four taps per output pixel: their weights
    // as two pairs of 16-bit lanes, zero past its taps, for outputs whose four pixels from
    // the first tap lie inside the row.
    std::unique_ptr<int32_t[]> m_lanes;
    int m_laneOutputs = 0;  // outputs [0, m_laneOutputs) have lanes
};
