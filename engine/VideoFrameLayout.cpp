#include "engine/VideoFrameLayout.h"

#include <cstring>

#include "engine/PixelFormat.h"

namespace {

int32_t BufferWidth(const VideoFormat& format)
{
    return format.bufferWidth > 0 ? format.bufferWidth : format.width;
}

int32_t BufferHeight(const VideoFormat& format)
{
    return format.bufferHeight > 0 ? format.bufferHeight : format.height;
}

bool IsPlanar(int32_t code)
{
    return code == kPixelFormatIyuv || code == kPixelFormatYv12 || code == kPixelFormatNv12;
}

bool IsPacked422(int32_t code)
{
    return code == kPixelFormatUyvy || code == kPixelFormatYuy2;
}

}  // namespace

const char* CVideoFrameLayout::Refusal(const VideoFormat& format)
{
    const int32_t code = format.pixelFormat;
    if (code != kPixelFormatRgb32 && code != kPixelFormatRgb24 && !IsPacked422(code) && !IsPlanar(code))
        return "video refused: the subtype is none of RGB32, RGB24, UYVY, YUY2, I420, IYUV, YV12, NV12";
    const int64_t width = BufferWidth(format);
    const int64_t height = BufferHeight(format);
    // As a track holds its sizes. Four bytes a pixel at most: every frame and plane
    // offset then fits 32 bits, and every row length the size rules give.
    if (width > INT16_MAX || height > INT16_MAX)
        return "video refused: the frame is wider or taller than 32767 pixels";
    if (format.width < 0 || format.height < 0 || format.left < 0 || format.top < 0 ||
        format.left + static_cast<int64_t>(format.width) > width ||
        format.top + static_cast<int64_t>(format.height) > height)
        return "video refused: the picture rectangle does not lie inside the frame";
    if ((IsPacked422(code) || IsPlanar(code)) && (width % 2 != 0 || format.width % 2 != 0 || format.left % 2 != 0))
        return "video refused: 4:2:2 and 4:2:0 frames and pictures need even widths and left edges";
    if (IsPlanar(code) && (height % 2 != 0 || format.height % 2 != 0 || format.top % 2 != 0))
        return "video refused: 4:2:0 frames and pictures need even heights and top edges";
    return nullptr;
}

bool CVideoFrameLayout::Set(const VideoFormat& format)
{
    *this = CVideoFrameLayout();
    if (Refusal(format) != nullptr)
        return false;
    const int32_t code = format.pixelFormat;
    const uint64_t width = static_cast<uint32_t>(BufferWidth(format));
    const uint64_t height = static_cast<uint32_t>(BufferHeight(format));
    const uint32_t pictureWidth = static_cast<uint32_t>(format.width);
    const uint32_t pictureHeight = static_cast<uint32_t>(format.height);
    const uint32_t left = static_cast<uint32_t>(format.left);
    const uint32_t top = static_cast<uint32_t>(format.top);
    if (IsPlanar(code)) {
        m_type = kYUV420CodecType;
        m_planes = 3;
        m_plane[0] = CPlane{top * width + left, static_cast<int64_t>(width), pictureWidth, pictureHeight, {16, 16}};
        const uint64_t luma = width * height;
        const uint64_t chromaPitch = code == kPixelFormatNv12 ? width : width / 2;
        const uint64_t chromaAt = top / 2 * chromaPitch + (code == kPixelFormatNv12 ? left : left / 2);
        const uint32_t chromaRows = pictureHeight / 2;
        if (code == kPixelFormatNv12) {
            m_interleavedChroma = true;
            m_plane[1] = CPlane{luma + chromaAt, static_cast<int64_t>(chromaPitch), pictureWidth, chromaRows, {128, 128}};
        } else {
            const uint64_t quarter = luma / 4;
            // YV12 stores Cr before Cb.
            const uint64_t cb = code == kPixelFormatYv12 ? luma + quarter : luma;
            const uint64_t cr = code == kPixelFormatYv12 ? luma : luma + quarter;
            m_plane[1] = CPlane{cb + chromaAt, static_cast<int64_t>(chromaPitch), pictureWidth / 2, chromaRows, {128, 128}};
            m_plane[2] = CPlane{cr + chromaAt, static_cast<int64_t>(chromaPitch), pictureWidth / 2, chromaRows, {128, 128}};
        }
        m_frameBytes = pictureWidth * pictureHeight + 2 * (pictureWidth / 2) * chromaRows;
        return true;
    }
    // Packed rows as the size rules of the codes give them; 4:2:2 holds two bytes a pixel.
    const uint32_t pixelBytes = IsPacked422(code) ? 2 : static_cast<uint32_t>(BytesPerPixel(code));
    const uint64_t pitch = static_cast<uint32_t>(BytesPerRow(code, static_cast<int32_t>(width)));
    CPlane plane{0, 0, 0, pictureHeight, {0, 0}};
    switch (code) {
    case kPixelFormatRgb32:
        m_type = k32BGRAPixelFormat;
        break;
    case kPixelFormatRgb24:
        m_type = k24BGRPixelFormat;
        break;
    case kPixelFormatUyvy:
        m_type = k2vuyPixelFormat;
        plane.black[0] = 128;
        plane.black[1] = 16;
        break;
    default:
        m_type = kYUVSPixelFormat;
        plane.black[0] = 16;
        plane.black[1] = 128;
        break;
    }
    const bool bottomUp = IsRgbPixelFormat(code) && !format.topDown;
    plane.offset = bottomUp ? (top + 1) * pitch - left * pixelBytes : top * pitch + left * pixelBytes;
    plane.pitch = bottomUp ? -static_cast<int64_t>(pitch) : static_cast<int64_t>(pitch);
    plane.rowBytes = pictureWidth * pixelBytes;
    m_plane[0] = plane;
    m_planes = 1;
    m_frameBytes = plane.rowBytes * pictureHeight;
    return true;
}

void CVideoFrameLayout::Copy(const uint8_t* sample, uint32_t length, uint8_t* target) const
{
    // CopyPlane takes the target by reference and moves it past what it wrote, so the next plane
    // starts right behind.
    CopyPlane(m_plane[0], sample, length, target);
    if (m_interleavedChroma) {
        // The size of one chroma plane, which is where Cr begins after Cb: 320 * 240 = 76800 for a
        // 640 x 480 picture.
        const uint32_t chroma = m_plane[1].rowBytes / 2 * m_plane[1].rows;
        SplitChroma(sample, length, target, target + chroma);
        return;
    }
    for (int plane = 1; plane < m_planes; ++plane)
        CopyPlane(m_plane[plane], sample, length, target);
}

// Rows the sample holds are copied, the rest are black. A picture as wide as its frame
// and top-down is one block.
void CVideoFrameLayout::CopyPlane(const CPlane& plane, const uint8_t* sample, uint32_t length, uint8_t*& target) const
{
    const uint64_t bytes = static_cast<uint64_t>(plane.rowBytes) * plane.rows;
    // A sample too short for the whole block takes the loop below, which still keeps the rows that
    // are there.
    if (plane.pitch == static_cast<int64_t>(plane.rowBytes) && plane.offset + bytes <= length) {
        std::memcpy(target, sample + plane.offset, bytes);
        target += bytes;
        return;
    }
    for (uint32_t row = 0; row < plane.rows; ++row, target += plane.rowBytes) {
        const int64_t first = plane.pitch < 0 ? static_cast<int64_t>(length) - static_cast<int64_t>(plane.offset)
                                              : static_cast<int64_t>(plane.offset);
        const int64_t at = first + plane.pitch * row;
        // The sign is tested before the cast, since a negative position would turn into a huge
        // unsigned one. A short bottom-up sample gets there: with 32 bytes instead of 48, the rows
        // fall at 16, 0 and -16, and the last one turns black.
        if (at >= 0 && static_cast<uint64_t>(at) + plane.rowBytes <= length) {
            std::memcpy(target, sample + at, plane.rowBytes);
            continue;
        }
        for (uint32_t x = 0; x < plane.rowBytes; ++x)
            target[x] = plane.black[x % 2];
    }
}

void CVideoFrameLayout::SplitChroma(const uint8_t* sample, uint32_t length, uint8_t* cb, uint8_t* cr) const
{
    const CPlane& plane = m_plane[1];
    const uint32_t pairs = plane.rowBytes / 2;
    for (uint32_t row = 0; row < plane.rows; ++row, cb += pairs, cr += pairs) {
        const uint64_t at = plane.offset + static_cast<uint64_t>(plane.pitch) * row;
        // A row that is not there in full becomes 128 in both planes, which is no colour, matching
        // the black luma that CopyPlane fills in.
        if (at + plane.rowBytes > length) {
            std::memset(cb, 128, pairs);
            std::memset(cr, 128, pairs);
            continue;
        }
        const uint8_t* source = sample + at;
        // NV12 stores Cb first in each pair, so even bytes go to Cb and odd bytes to Cr.
        for (uint32_t x = 0; x < pairs; ++x) {
            cb[x] = source[2 * x];
            cr[x] = source[2 * x + 1];
        }
    }
}
