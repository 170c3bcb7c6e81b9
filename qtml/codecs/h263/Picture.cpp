/*
 * Holds the three planes of a picture in one block of memory, Y, then Cb, then Cr, and fills the
 * coded area past the display size. Allocate sets the sizes and plane pointers that PadEdges works
 * from. PadEdges copies displayed samples, so it has to run after they are written.
 */
#include "qtml/codecs/h263/Picture.h"

#include <cstring>
#include <new>

bool CPicture::Allocate(int width, int height)
{
    m_storage.reset();
    m_width = m_height = m_mbColumns = m_mbRows = 0;
    int columns = (width + 15) / 16;
    int rows = (height + 15) / 16;
    size_t lumaSize = static_cast<size_t>(columns) * rows * 256;
    // For 130x98 this gives 9 by 7 macroblocks, 16128 luminance bytes and 24192 in all.
    m_storage.reset(new (std::nothrow) uint8_t[lumaSize * 3 / 2]);
    if (!m_storage)
        return false;
    m_width = width;
    m_height = height;
    m_mbColumns = columns;
    m_mbRows = rows;
    m_planes[kPlaneY] = m_storage.get();
    m_planes[kPlaneCb] = m_planes[kPlaneY] + lumaSize;
    m_planes[kPlaneCr] = m_planes[kPlaneCb] + lumaSize / 4;
    return true;
}

void CPicture::PadEdges()
{
    for (int plane = kPlaneY; plane <= kPlaneCr; ++plane) {
        int shift = plane == kPlaneY ? 0 : 1;
        int shownWidth = m_width >> shift;
        int shownHeight = m_height >> shift;
        int stride = PlaneWidth(plane);
        int codedHeight = PlaneHeight(plane);
        uint8_t* base = m_planes[plane];
        if (shownWidth < stride) {
            for (int y = 0; y < shownHeight; ++y) {
                uint8_t* row = base + static_cast<size_t>(y) * stride;
                std::memset(row + shownWidth, row[shownWidth - 1], stride - shownWidth);
            }
        }
        // Taken after the columns are filled, so the copied rows cover the corner too.
        const uint8_t* lastRow = base + static_cast<size_t>(shownHeight - 1) * stride;
        for (int y = shownHeight; y < codedHeight; ++y)
            std::memcpy(base + static_cast<size_t>(y) * stride, lastRow, stride);
    }
}
