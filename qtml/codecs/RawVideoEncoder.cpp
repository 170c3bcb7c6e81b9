#include "qtml/codecs/RawVideoEncoder.h"

#include <cstring>

#include <emmintrin.h>

namespace {

// The four bytes of each of four pixels reversed: B, G, R, A becomes A, R, G, B.
inline __m128i ReversedPixels(__m128i pixels)
{
    // B G R A -> G B A R: the bytes of each 16-bit half swapped; then the halves.
    pixels = _mm_or_si128(_mm_slli_epi16(pixels, 8), _mm_srli_epi16(pixels, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(pixels, 0xB1), 0xB1);
}

// Sixteen pixels a step, loads ahead of stores, so that the copy runs near the speed of
// memory: one vector at a time took half as long again.
void RowToArgb(const uint8_t* bgra, uint8_t* argb, size_t width)
{
    size_t x = 0;
    for (; x + 16 <= width; x += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(bgra + 4 * x);
        __m128i* out = reinterpret_cast<__m128i*>(argb + 4 * x);
        const __m128i p0 = _mm_loadu_si128(in), p1 = _mm_loadu_si128(in + 1);
        const __m128i p2 = _mm_loadu_si128(in + 2), p3 = _mm_loadu_si128(in + 3);
        _mm_storeu_si128(out, ReversedPixels(p0));
        _mm_storeu_si128(out + 1, ReversedPixels(p1));
        _mm_storeu_si128(out + 2, ReversedPixels(p2));
        _mm_storeu_si128(out + 3, ReversedPixels(p3));
    }
    for (; x + 4 <= width; x += 4) {
        __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bgra + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(argb + 4 * x), ReversedPixels(pixels));
    }
    for (; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, bgra + 4 * x, 4);
        pixel = __builtin_bswap32(pixel);
        std::memcpy(argb + 4 * x, &pixel, 4);
    }
}

void Bgr24ToArgb(const uint8_t* bgr, uint8_t* argb, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        argb[4 * x] = 0xFF;
        argb[4 * x + 1] = bgr[3 * x + 2];
        argb[4 * x + 2] = bgr[3 * x + 1];
        argb[4 * x + 3] = bgr[3 * x];
    }
}

void Bgr24ToRgb(const uint8_t* bgr, uint8_t* rgb, size_t width)
{
    for (size_t x = 0; x < width; ++x) {
        rgb[3 * x] = bgr[3 * x + 2];
        rgb[3 * x + 1] = bgr[3 * x + 1];
        rgb[3 * x + 2] = bgr[3 * x];
    }
}

// Y0 Cb Y1 Cr becomes Cb Y0 Cr Y1: the bytes of each 16-bit half swapped.
void Yuy2ToUyvy(const uint8_t* yuy2, uint8_t* uyvy, size_t width)
{
    for (size_t x = 0; x < width; x += 2) {
        uint32_t pair;
        std::memcpy(&pair, yuy2 + 2 * x, 4);
        pair = (pair & 0x00FF00FFu) << 8 | (pair >> 8 & 0x00FF00FFu);
        std::memcpy(uyvy + 2 * x, &pair, 4);
    }
}

void PlanarToUyvy(const uint8_t* luma, const uint8_t* cb, const uint8_t* cr, uint8_t* uyvy, size_t width)
{
    for (size_t x = 0; x < width; x += 2) {
        uyvy[2 * x] = cb[x / 2];
        uyvy[2 * x + 1] = luma[x];
        uyvy[2 * x + 2] = cr[x / 2];
        uyvy[2 * x + 3] = luma[x + 1];
    }
}

}  // namespace

CodecType CRawVideoEncoder::StoredType(VideoFrameFormat format)
{
    return format == VideoFrameFormat::kBgra32 || format == VideoFrameFormat::kBgr24 ? kRawCodecType
                                                                                      : k2vuyPixelFormat;
}

int16_t CRawVideoEncoder::StoredDepth() const
{
    switch (m_config.frameFormat) {
    case VideoFrameFormat::kBgra32:
        return 32;
    case VideoFrameFormat::kBgr24:
        return m_config.depth;
    default:
        return 24;
    }
}

bool CRawVideoEncoder::EncodeFrame(const CVideoFrame& frame, ISampleWriter& out)
{
    const int32_t width = m_config.width;
    const int32_t height = m_config.height;
    if (frame.format != m_config.frameFormat || frame.width != width || frame.height != height)
        return false;
    const bool rgb = StoredType(frame.format) == kRawCodecType;
    const int32_t pixelBytes = rgb ? StoredDepth() / 8 : 2;
    const size_t outRow = static_cast<size_t>(width) * static_cast<size_t>(pixelBytes);
    const uint32_t size = static_cast<uint32_t>(outRow * static_cast<size_t>(height));
    uint8_t* dest = out.Reserve(size);
    if (dest == nullptr)
        return false;
    // Packed rows that follow one another without padding are one long row.
    size_t pixels = static_cast<size_t>(width);
    int32_t rows = height;
    if (frame.format != VideoFrameFormat::kI420 && frame.strides[0] == VideoFrameRowBytes(frame.format, width)) {
        pixels *= static_cast<size_t>(height);
        rows = 1;
    }
    for (int32_t y = 0; y < rows; ++y) {
        const uint8_t* row = frame.planes[0] + static_cast<ptrdiff_t>(y) * frame.strides[0];
        uint8_t* target = dest + static_cast<size_t>(y) * outRow;
        switch (frame.format) {
        case VideoFrameFormat::kBgra32:
            RowToArgb(row, target, pixels);
            break;
        case VideoFrameFormat::kBgr24:
            if (pixelBytes == 4)
                Bgr24ToArgb(row, target, pixels);
            else
                Bgr24ToRgb(row, target, pixels);
            break;
        case VideoFrameFormat::kUyvy:
            std::memcpy(target, row, pixels * 2);
            break;
        case VideoFrameFormat::kYuy2:
            Yuy2ToUyvy(row, target, pixels);
            break;
        case VideoFrameFormat::kI420:
            // Each chrominance row serves the two rows it was taken from.
            PlanarToUyvy(row, frame.planes[1] + static_cast<ptrdiff_t>(y / 2) * frame.strides[1],
                         frame.planes[2] + static_cast<ptrdiff_t>(y / 2) * frame.strides[2], target, pixels);
            break;
        }
    }
    return out.Commit(size, 1, 0, true);
}

bool CRawVideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    size_t entry = atoms.Begin(StoredType(m_config.frameFormat));
    atoms.Zeros(6);
    atoms.U16(1);  // data reference index
    atoms.U16(0);  // version
    atoms.U16(0);  // revision level
    atoms.U32(0);  // vendor
    atoms.U32(m_config.temporalQuality);
    atoms.U32(m_config.spatialQuality);
    atoms.U16(static_cast<uint16_t>(m_config.width));
    atoms.U16(static_cast<uint16_t>(m_config.height));
    atoms.U32(0x00480000);  // 72 dpi
    atoms.U32(0x00480000);
    atoms.U32(0);  // data size
    atoms.U16(1);  // frames per sample
    atoms.Zeros(32);
    atoms.U16(static_cast<uint16_t>(StoredDepth()));
    atoms.U16(0xFFFF);  // no colour table
    atoms.End(entry);
    return !atoms.Failed();
}
