// The displayed part of a coded picture, without the padding to whole macroblocks, for
// the stream tests that compare what the encoder reconstructed with what ffmpeg decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qtml/codecs/h263/Picture.h"

// Appends the picture as one 4:2:0 frame: Y, then Cb, then Cr, rows back to back.
inline void AppendDisplayed(const CPicture& picture, std::vector<uint8_t>& yuv)
{
    for (int plane = kPlaneY; plane <= kPlaneCr; ++plane) {
        const int shift = plane == kPlaneY ? 0 : 1;
        const int width = picture.Width() >> shift;
        const int height = picture.Height() >> shift;
        for (int y = 0; y < height; ++y) {
            const uint8_t* row = picture.Plane(plane) + static_cast<size_t>(y) * picture.PlaneWidth(plane);
            yuv.insert(yuv.end(), row, row + width);
        }
    }
}
