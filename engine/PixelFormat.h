// The module's codes for uncompressed video formats and the size rules that go with
// them. The filter maps DirectShow subtypes onto these codes; the engine and the video
// data source only ever see the codes.
#pragma once

#include <cstdint>

enum PixelFormatCode : int32_t {
    kPixelFormatNone = 0,
    kPixelFormatRgb8 = 100,
    kPixelFormatRgb555 = 101,
    kPixelFormatRgb565 = 102,
    kPixelFormatRgb24 = 103,
    kPixelFormatArgb32 = 106,
    kPixelFormatRgb32 = 107,
    kPixelFormatAyuv = 200,
    kPixelFormatUyvy = 201,
    kPixelFormatY411 = 202,
    kPixelFormatY211 = 203,
    kPixelFormatYuy2 = 204,
    kPixelFormatYvyu = 205,
    kPixelFormatIf09 = 206,
    kPixelFormatYv12 = 208,
    kPixelFormatYvu9 = 209,
    kPixelFormatIyuv = 210,
    kPixelFormatNv12 = 211,
};

inline bool IsRgbPixelFormat(int32_t code)
{
    return code >= 100 && code <= 107;
}

inline int32_t BytesPerPixel(int32_t code)
{
    switch (code) {
    case kPixelFormatRgb8:
        return 1;
    case kPixelFormatRgb555:
    case kPixelFormatRgb565:
        return 2;
    case kPixelFormatRgb24:
        return 3;
    default:
        return 4;
    }
}

inline int32_t BytesPerRow(int32_t code, int32_t width)
{
    switch (code) {
    case kPixelFormatRgb8:
        return width;
    case kPixelFormatRgb555:
    case kPixelFormatRgb565:
    case kPixelFormatUyvy:
    case kPixelFormatYuy2:
    case kPixelFormatYvyu:
    case kPixelFormatIyuv:
        return 2 * width;
    case kPixelFormatRgb24:
        return (3 * width + 3) & ~3;
    default:
        return 4 * width;
    }
}
