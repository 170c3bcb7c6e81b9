/*
 * Turns a DirectShow video media type into the module's pixel format code by searching one table
 * of subtype GUIDs, some taken from the platform headers and the rest built here from
 * four-character codes.
 */
#include "filter/PixelFormatMapping.h"

#include "engine/PixelFormat.h"

namespace {

// A subtype made from a four-character code, as the standard media subtypes are.
GUID FourCCSubtype(const char (&code)[5])
{
    // The first character lands in the low byte, so "YUY2" gives 0x32595559. The casts to BYTE
    // keep a signed char from spreading its sign over the higher bytes.
    DWORD value = static_cast<BYTE>(code[0]) | (static_cast<BYTE>(code[1]) << 8) | (static_cast<BYTE>(code[2]) << 16) |
                  (static_cast<DWORD>(static_cast<BYTE>(code[3])) << 24);
    return GUID{value, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

struct SubtypeCode {
    GUID subtype;
    int32_t code;
};

// In the order of the tests: the first match wins.
const SubtypeCode kSubtypeCodes[] = {
    {MEDIASUBTYPE_RGB8, kPixelFormatRgb8},
    {MEDIASUBTYPE_RGB555, kPixelFormatRgb555},
    {MEDIASUBTYPE_RGB565, kPixelFormatRgb565},
    {MEDIASUBTYPE_RGB24, kPixelFormatRgb24},
    {MEDIASUBTYPE_ARGB32, kPixelFormatArgb32},
    {FourCCSubtype("7R32"), kPixelFormatRgb32},
    {MEDIASUBTYPE_RGB32, kPixelFormatRgb32},
    {FourCCSubtype("UYVY"), kPixelFormatUyvy},
    {FourCCSubtype("YUY2"), kPixelFormatYuy2},
    {FourCCSubtype("YVYU"), kPixelFormatYvyu},
    {FourCCSubtype("AYUV"), kPixelFormatAyuv},
    {FourCCSubtype("Y411"), kPixelFormatY411},
    {FourCCSubtype("Y211"), kPixelFormatY211},
    {FourCCSubtype("IF09"), kPixelFormatIf09},
    {FourCCSubtype("IYUV"), kPixelFormatIyuv},
    {FourCCSubtype("I420"), kPixelFormatIyuv},
    {FourCCSubtype("YV12"), kPixelFormatYv12},
    {FourCCSubtype("YVU9"), kPixelFormatYvu9},
    {FourCCSubtype("NV12"), kPixelFormatNv12},
};

}  // namespace

int32_t PixelFormatCodeOf(const AM_MEDIA_TYPE& type)
{
    if (type.majortype != MEDIATYPE_Video)
        return kPixelFormatNone;
    // Two subtypes may share a code: IYUV and I420 both give kPixelFormatIyuv, so a code does not
    // lead back to a single subtype.
    for (const SubtypeCode& entry : kSubtypeCodes) {
        if (type.subtype == entry.subtype)
            return entry.code;
    }
    return kPixelFormatNone;
}
