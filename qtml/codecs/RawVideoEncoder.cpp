#include "qtml/codecs/RawVideoEncoder.h"

#include <cstring>

namespace {

// B, G, R, A in memory becomes A, R, G, B: the four bytes reversed.
void RowToArgb(const uint8_t* bgra, uint8_t* argb, int32_t width)
{
    for (int32_t x = 0; x < width; ++x) {
        uint32_t pixel;
        std::memcpy(&pixel, bgra + 4 * x, 4);
        pixel = __builtin_bswap32(pixel);
        std::memcpy(argb + 4 * x, &pixel, 4);
    }
}

// R, G, B of one pixel in the low three bytes, R lowest.
inline uint32_t RgbOf(const uint8_t* bgra)
{
    uint32_t pixel;
    std::memcpy(&pixel, bgra, 4);
    return __builtin_bswap32(pixel) >> 8;
}

inline void StoreWord(uint8_t* at, uint32_t word)
{
    std::memcpy(at, &word, 4);
}

// Four pixels at a time as three 32-bit words: each pixel reversed and shifted down to
// R, G, B in its low three bytes, the words then spliced from those.
void RowToRgb(const uint8_t* bgra, uint8_t* rgb, int32_t width)
{
    int32_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const uint32_t p0 = RgbOf(bgra + 4 * x), p1 = RgbOf(bgra + 4 * x + 4);
        const uint32_t p2 = RgbOf(bgra + 4 * x + 8), p3 = RgbOf(bgra + 4 * x + 12);
        StoreWord(rgb + 3 * x, p0 | p1 << 24);
        StoreWord(rgb + 3 * x + 4, p1 >> 8 | p2 << 16);
        StoreWord(rgb + 3 * x + 8, p2 >> 16 | p3 << 8);
    }
    for (; x < width; ++x) {
        rgb[3 * x] = bgra[4 * x + 2];
        rgb[3 * x + 1] = bgra[4 * x + 1];
        rgb[3 * x + 2] = bgra[4 * x];
    }
}

}  // namespace

bool CRawVideoEncoder::EncodeFrame(const uint8_t* bgra, int32_t rowBytes, ISampleWriter& out)
{
    const int32_t width = m_config.width;
    const int32_t height = m_config.height;
    const int32_t pixelBytes = m_config.depth / 8;
    const uint32_t outRow = static_cast<uint32_t>(width) * static_cast<uint32_t>(pixelBytes);
    const uint32_t size = outRow * static_cast<uint32_t>(height);
    uint8_t* dest = out.Reserve(size);
    if (dest == nullptr)
        return false;
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = bgra + static_cast<size_t>(y) * static_cast<size_t>(rowBytes);
        if (pixelBytes == 4)
            RowToArgb(row, dest + static_cast<size_t>(y) * outRow, width);
        else
            RowToRgb(row, dest + static_cast<size_t>(y) * outRow, width);
    }
    return out.Commit(size, 1, 0, true);
}

bool CRawVideoEncoder::WriteSampleEntry(CAtomWriter& atoms) const
{
    size_t entry = atoms.Begin(kRawCodecType);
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
    atoms.U16(static_cast<uint16_t>(m_config.depth));
    atoms.U16(0xFFFF);  // no colour table
    atoms.End(entry);
    return !atoms.Failed();
}
