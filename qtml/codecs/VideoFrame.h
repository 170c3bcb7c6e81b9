// One uncompressed frame as the exporter hands it to a video encoder: its layout, its
// size and where each plane's rows are. Every layout is top row first. The encoders
// take frames in the form a source delivers them, so that YCbCr never passes through
// RGB on its way to a YCbCr codec.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"

enum class VideoFrameFormat : uint8_t {
    kBgra32,  // B, G, R, A bytes per pixel; one plane
    kBgr24,   // B, G, R bytes per pixel; one plane
    kUyvy,    // 4:2:2, Cb Y0 Cr Y1 for each pair of pixels; one plane
    kYuy2,    // 4:2:2, Y0 Cb Y1 Cr for each pair of pixels; one plane
    kI420,    // 4:2:0, planes Y, Cb, Cr, chrominance at half the width and height
};

// Luminance and chrominance are BT.601 with 219 and 224 levels (16 to 235, 16 to 240).
struct CVideoFrame {
    VideoFrameFormat format;
    int32_t width;   // pixels
    int32_t height;  // rows
    const uint8_t* planes[3];  // planes beyond the format's count are null
    int32_t strides[3];        // bytes from one row of a plane to the next

    static constexpr int kMaxPlanes = 3;

    // A frame of one plane, the form every layout but 4:2:0 has.
    static CVideoFrame Packed(VideoFrameFormat format, int32_t width, int32_t height, const uint8_t* data,
                              int32_t stride)
    {
        return CVideoFrame{format, width, height, {data, nullptr, nullptr}, {stride, 0, 0}};
    }
};

// The bytes of a row of pixels of a packed layout, of a luminance row of 4:2:0.
int32_t VideoFrameRowBytes(VideoFrameFormat format, int32_t width);
// Whether frames of this layout can be width x height: 4:2:2 needs an even width,
// 4:2:0 an even width and height.
bool IsVideoFrameSizeValid(VideoFrameFormat format, int32_t width, int32_t height);

// The layout an image description's type names: 'BGRA', '24BG', '2vuy', 'yuvs', 'y420'.
bool VideoFrameFormatOf(CodecType type, VideoFrameFormat& format);

// Lays a frame of width x height over bytes of a sample. Packed rows are the sample's
// bytes over its height (rows may be padded); 4:2:0 planes follow one another, each row
// exactly as wide as its plane. False when the sample is too short or the size does not
// suit the layout.
bool LayOutVideoFrame(VideoFrameFormat format, int32_t width, int32_t height, const uint8_t* data, size_t bytes,
                      CVideoFrame& frame);
