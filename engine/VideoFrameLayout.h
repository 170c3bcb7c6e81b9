// Where a video format's pictures lie in a pin's samples, and how they are handed to the
// exporter: one copy per frame into the form QuickTime names by an image description's
// type, top row first, rows without padding, only the picture's area.
//
//   RGB32 -> 'BGRA'   RGB24 -> '24BG'   UYVY -> '2vuy'   YUY2 -> 'yuvs'
//   I420, IYUV, YV12, NV12 -> 'y420' (planes Y, Cb, Cr; YV12's swapped, NV12's split)
//
// Samples follow the bitmap conventions: RGB rows are padded to four bytes and stored
// bottom-up unless the height was negative; YCbCr is always top-down, 4:2:2 rows two
// bytes a pixel, 4:2:0 planes one after the other, chrominance rows half the luminance
// pitch (NV12: its pitch, Cb and Cr interleaved).
#pragma once

#include <cstdint>

#include "engine/VideoFormat.h"
#include "platform/quicktime/QuickTimeTypes.h"

class CVideoFrameLayout {
public:
    // Why frames of this format cannot be handed on, or null when they can.
    static const char* Refusal(const VideoFormat& format);

    // False, leaving the layout empty, for a format Refusal names a reason for.
    bool Set(const VideoFormat& format);
    bool IsEmpty() const { return m_planes == 0; }
    CodecType QuickTimeType() const { return m_type; }
    int16_t Depth() const { return m_type == k32BGRAPixelFormat ? 32 : 24; }
    uint32_t FrameBytes() const { return m_frameBytes; }
    // One frame into target, FrameBytes long; what a short sample lacks is black.
    void Copy(const uint8_t* sample, uint32_t length, uint8_t* target) const;

private:
    struct CPlane {
        // Of the picture's top left sample in the sample; bottom-up, counted back from
        // the sample's end, so that a short sample loses its top rows.
        uint64_t offset;
        int64_t pitch;      // from one of its rows to the next, negative for bottom-up
        uint32_t rowBytes;  // of the picture's part of a row
        uint32_t rows;
        uint8_t black[2];   // the repeating bytes of a black row
    };
    void CopyPlane(const CPlane& plane, const uint8_t* sample, uint32_t length, uint8_t*& target) const;
    void SplitChroma(const uint8_t* sample, uint32_t length, uint8_t* cb, uint8_t* cr) const;

    CodecType m_type = 0;
    uint32_t m_frameBytes = 0;
    int m_planes = 0;
    CPlane m_plane[3] = {};
    bool m_interleavedChroma = false;  // NV12: m_plane[1] holds Cb and Cr pairs
};
