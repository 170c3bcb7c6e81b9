// Where a macroblock's samples sit in a picture: its six 8x8 blocks, 0..3 luminance
// in raster order, 4 Cb and 5 Cr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "qtml/codecs/h263/Picture.h"

struct MacroblockPlace {
    int mbX, mbY;
    int lumaStride, chromaStride;
    size_t luma, chroma; // offsets of the macroblock's first samples
};

inline MacroblockPlace PlaceOf(const CPicture& picture, int mbX, int mbY)
{
    MacroblockPlace place;
    place.mbX = mbX;
    place.mbY = mbY;
    place.lumaStride = picture.PlaneWidth(kPlaneY);
    place.chromaStride = picture.PlaneWidth(kPlaneCb);
    place.luma = static_cast<size_t>(mbY) * 16 * place.lumaStride + mbX * 16;
    place.chroma = static_cast<size_t>(mbY) * 8 * place.chromaStride + mbX * 8;
    return place;
}

// Block b of the macroblock at place in picture, and its stride.
inline uint8_t* BlockOf(const CPicture& picture, const MacroblockPlace& place, int b, int& stride)
{
    if (b < 4) {
        stride = place.lumaStride;
        return picture.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * stride + (b & 1) * 8;
    }
    stride = place.chromaStride;
    return picture.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
}

// A skipped macroblock: the reference's samples, unchanged.
inline void CopyMacroblock(const CPicture& from, CPicture& to, const MacroblockPlace& place)
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(from, place, b, stride);
        uint8_t* target = BlockOf(to, place, b, stride);
        for (int y = 0; y < 8; ++y)
            std::memcpy(target + y * stride, source + y * stride, 8);
    }
}
