/*
 * Maps codec types to pixel layouts and lays a frame's plane pointers over the bytes of a sample.
 * LayOutVideoFrame checks the size first, then takes the stride from the byte count for packed
 * layouts and from the width for 4:2:0. No pixels are copied: the frame points into the caller's
 * data, which must outlive it.
 */
#include "qtml/codecs/VideoFrame.h"

namespace {

struct CFrameType {
    CodecType type;
    VideoFrameFormat format;
};

const CFrameType kFrameTypes[] = {
    {k32BGRAPixelFormat, VideoFrameFormat::kBgra32}, {k24BGRPixelFormat, VideoFrameFormat::kBgr24},
    {k2vuyPixelFormat, VideoFrameFormat::kUyvy},     {kYUVSPixelFormat, VideoFrameFormat::kYuy2},
    {kYUV420CodecType, VideoFrameFormat::kI420},
};

}  // namespace

int32_t VideoFrameRowBytes(VideoFrameFormat format, int32_t width)
{
    switch (format) {
    case VideoFrameFormat::kBgra32:
        return width * 4;
    case VideoFrameFormat::kBgr24:
        return width * 3;
    case VideoFrameFormat::kUyvy:
    case VideoFrameFormat::kYuy2:
        return width * 2;
    case VideoFrameFormat::kI420:
        return width;
    }
    return 0;
}

bool IsVideoFrameSizeValid(VideoFrameFormat format, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    switch (format) {
    case VideoFrameFormat::kUyvy:
    case VideoFrameFormat::kYuy2:
        return width % 2 == 0;
    case VideoFrameFormat::kI420:
        return width % 2 == 0 && height % 2 == 0;
    default:
        return true;
    }
}

bool VideoFrameFormatOf(CodecType type, VideoFrameFormat& format)
{
    for (const CFrameType& known : kFrameTypes) {
        if (known.type == type) {
            format = known.format;
            return true;
        }
    }
    return false;
}

bool LayOutVideoFrame(VideoFrameFormat format, int32_t width, int32_t height, const uint8_t* data, size_t bytes,
                      CVideoFrame& frame)
{
    if (data == nullptr || !IsVideoFrameSizeValid(format, width, height))
        return false;
    const size_t rowBytes = static_cast<size_t>(VideoFrameRowBytes(format, width));
    if (format != VideoFrameFormat::kI420) {
        // Rounded down, so bytes left over after the last row are ignored: 1303 bytes over 4 rows
        // give a stride of 325, enough for 100 BGR pixels (300 bytes) with 25 of padding.
        const size_t stride = bytes / static_cast<size_t>(height);
        if (stride < rowBytes || stride > INT32_MAX)
            return false;
        frame = CVideoFrame::Packed(format, width, height, data, static_cast<int32_t>(stride));
        return true;
    }
    const size_t luma = rowBytes * static_cast<size_t>(height);
    // Exact, because the size check has made width and height even: 640 x 480 has 307200 luminance
    // bytes and 76800 for each chrominance plane, 460800 in all.
    const size_t chroma = luma / 4;
    if (bytes < luma + 2 * chroma)
        return false;
    const int32_t half = width / 2;
    frame = CVideoFrame{format, width, height, {data, data + luma, data + luma + chroma}, {width, half, half}};
    return true;
}
