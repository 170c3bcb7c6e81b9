// Where each video format's picture lies in a sample and what the exporter is handed:
// the type, the picture's rows top first without padding, planes in Y, Cb, Cr order,
// black for what a short sample lacks; and the formats and shapes that are refused.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/VideoFrameLayout.h"

namespace {

// Buffer sizes left at 0 mean that the sample holds just the picture; otherwise left and top place
// the picture inside a larger frame.
VideoFormat Format(int32_t code, int16_t width, int16_t height, bool topDown = true, int32_t bufferWidth = 0,
                   int32_t bufferHeight = 0, int32_t left = 0, int32_t top = 0)
{
    VideoFormat format;
    format.pixelFormat = code;
    format.width = width;
    format.height = height;
    format.topDown = topDown;
    format.bufferWidth = bufferWidth;
    format.bufferHeight = bufferHeight;
    format.left = left;
    format.top = top;
    return format;
}

// A sample whose every byte tells its offset.
std::vector<uint8_t> Numbered(size_t bytes)
{
    std::vector<uint8_t> sample(bytes);
    // The samples in these tests are at most 48 bytes long, so each byte equals its own offset and
    // a wrong one shows where it was read from.
    for (size_t i = 0; i < bytes; ++i)
        sample[i] = static_cast<uint8_t>(i % 251);
    return sample;
}

}  // namespace

TEST(VideoFrameLayout, HandsOnThePictureInTheExportersForm)
{
    // Each case lists, by hand, the sample offsets expected in the output. In the padded RGB24
    // case, 3 pixels take 9 bytes and a row 12, so the top picture row is read from 12 to 20 and
    // the bottom one from 0 to 8, skipping the padding. For NV12 inside a 4 x 4 frame, luminance
    // at (2, 2) is offset 2 x 4 + 2 = 10; the chrominance starts at 16, and its second row and
    // second pair give 16 + 4 + 2 = 22.
    struct Case {
        const char* what;
        VideoFormat format;
        size_t sampleBytes;
        CodecType type;
        // The offsets of the sample's bytes that make up the frame handed on, in order.
        std::function<std::vector<size_t>()> offsets;
    } cases[] = {
        {"RGB32 bottom-up", Format(kPixelFormatRgb32, 2, 2, false), 16, k32BGRAPixelFormat,
         [] { return std::vector<size_t>{8, 9, 10, 11, 12, 13, 14, 15, 0, 1, 2, 3, 4, 5, 6, 7}; }},
        {"RGB24 bottom-up, rows padded to four bytes", Format(kPixelFormatRgb24, 3, 2, false), 24, k24BGRPixelFormat,
         [] { return std::vector<size_t>{12, 13, 14, 15, 16, 17, 18, 19, 20, 0, 1, 2, 3, 4, 5, 6, 7, 8}; }},
        {"RGB24 top-down picture inside a frame", Format(kPixelFormatRgb24, 2, 2, true, 5, 3, 1, 1), 48,
         k24BGRPixelFormat,
         [] {
             // Rows of 16 bytes (15 rounded up); the picture from pixel 1 of rows 1 and 2.
             return std::vector<size_t>{19, 20, 21, 22, 23, 24, 35, 36, 37, 38, 39, 40};
         }},
        {"RGB24 bottom-up picture inside a frame", Format(kPixelFormatRgb24, 2, 1, false, 5, 3, 1, 1), 48,
         k24BGRPixelFormat,
         [] {
             // Picture row 1 of a bottom-up frame of three rows is the middle row in memory.
             return std::vector<size_t>{19, 20, 21, 22, 23, 24};
         }},
        {"YUY2 with a positive height is top-down", Format(kPixelFormatYuy2, 2, 2, false), 8, kYUVSPixelFormat,
         [] { return std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7}; }},
        {"UYVY picture at the right of a wider frame", Format(kPixelFormatUyvy, 2, 2, true, 4, 2, 2, 0), 16,
         k2vuyPixelFormat, [] { return std::vector<size_t>{4, 5, 6, 7, 12, 13, 14, 15}; }},
        {"I420 picture inside a frame", Format(kPixelFormatIyuv, 2, 2, true, 6, 4, 2, 2), 36, kYUV420CodecType,
         [] {
             // Y: 6 x 4 at 0; Cb: 3 x 2 at 24; Cr: 3 x 2 at 30. The picture's chrominance
             // sample is at (1, 1) of each.
             return std::vector<size_t>{14, 15, 20, 21, 24 + 4, 30 + 4};
         }},
        {"YV12 stores Cr first", Format(kPixelFormatYv12, 2, 2), 6, kYUV420CodecType,
         [] { return std::vector<size_t>{0, 1, 2, 3, 5, 4}; }},
        {"NV12 chrominance pairs split", Format(kPixelFormatNv12, 4, 2), 12, kYUV420CodecType,
         [] { return std::vector<size_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 9, 11}; }},
        {"NV12 picture inside a frame", Format(kPixelFormatNv12, 2, 2, true, 4, 4, 2, 2), 24, kYUV420CodecType,
         [] { return std::vector<size_t>{10, 11, 14, 15, 16 + 6, 16 + 7}; }},
    };
    for (const Case& c : cases) {
        CVideoFrameLayout layout;
        ASSERT_TRUE(layout.Set(c.format)) << c.what;
        EXPECT_EQ(layout.QuickTimeType(), c.type) << c.what;
        // Only the BGRA type reports 32; the YUV types report 24 just as BGR does.
        EXPECT_EQ(layout.Depth(), c.type == k32BGRAPixelFormat ? 32 : 24) << c.what;
        const std::vector<size_t> offsets = c.offsets();
        // Asserted before the copy, because the loop below indexes the frame by the expected
        // length.
        ASSERT_EQ(layout.FrameBytes(), offsets.size()) << c.what;
        const std::vector<uint8_t> sample = Numbered(c.sampleBytes);
        // One guard byte beyond the frame. No sample byte here reaches 0xEE, so a copy that runs
        // over by one cannot leave it unchanged.
        std::vector<uint8_t> frame(layout.FrameBytes() + 1, 0xEE);
        layout.Copy(sample.data(), static_cast<uint32_t>(sample.size()), frame.data());
        for (size_t i = 0; i < offsets.size(); ++i)
            EXPECT_EQ(frame[i], sample[offsets[i]]) << c.what << ", byte " << i;
        EXPECT_EQ(frame.back(), 0xEE) << c.what << ": written past the frame";
    }
}

TEST(VideoFrameLayout, WhatAShortSampleLacksIsBlack)
{
    // Black depends on the format: 0 in RGB, but luminance 16 and chrominance 128 in YUV. The
    // packed formats alternate the two in their own order, 128, 16 for UYVY and 16, 128 for YUY2.
    // In the I420 case with two bytes, the first luminance row is real, the second is filled with
    // 16 and both chrominance planes with 128.
    struct Case {
        const char* what;
        VideoFormat format;
        size_t sampleBytes;
        std::vector<int> expected;  // -1: the sample's byte at that place
    } cases[] = {
        {"I420 without its chrominance", Format(kPixelFormatIyuv, 2, 2), 4, {-1, -1, -1, -1, 128, 128}},
        {"I420 with half its luminance", Format(kPixelFormatIyuv, 2, 2), 2, {-1, -1, 16, 16, 128, 128}},
        {"NV12 without its chrominance", Format(kPixelFormatNv12, 2, 2), 4, {-1, -1, -1, -1, 128, 128}},
        {"UYVY, one row of two", Format(kPixelFormatUyvy, 2, 2), 4, {-1, -1, -1, -1, 128, 16, 128, 16}},
        {"YUY2, one row of two", Format(kPixelFormatYuy2, 2, 2), 4, {-1, -1, -1, -1, 16, 128, 16, 128}},
        {"RGB32 bottom-up, one row of two", Format(kPixelFormatRgb32, 1, 2, false), 4, {-1, -1, -1, -1, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        CVideoFrameLayout layout;
        ASSERT_TRUE(layout.Set(c.format)) << c.what;
        ASSERT_EQ(layout.FrameBytes(), c.expected.size()) << c.what;
        const std::vector<uint8_t> sample = Numbered(c.sampleBytes);
        std::vector<uint8_t> frame(layout.FrameBytes());
        layout.Copy(sample.data(), static_cast<uint32_t>(sample.size()), frame.data());
        // The second index moves only on a -1 entry, so the copied bytes must be the sample's, in
        // order and without gaps, whatever is filled in around them.
        for (size_t i = 0, from = 0; i < c.expected.size(); ++i) {
            if (c.expected[i] < 0)
                EXPECT_EQ(frame[i], sample[from++]) << c.what << ", byte " << i;
            else
                EXPECT_EQ(frame[i], c.expected[i]) << c.what << ", byte " << i;
        }
    }
}

TEST(VideoFrameLayout, RefusesWhatItCannotHandOnWithAReason)
{
    struct Case {
        const char* what;
        VideoFormat format;
        bool taken;
    } cases[] = {
        {"RGB32 of odd sizes", Format(kPixelFormatRgb32, 33, 17), true},
        {"RGB24 of odd sizes", Format(kPixelFormatRgb24, 33, 17), true},
        {"UYVY of odd height", Format(kPixelFormatUyvy, 32, 17), true},
        {"UYVY of odd width", Format(kPixelFormatUyvy, 33, 16), false},
        {"YUY2 in a frame of odd width", Format(kPixelFormatYuy2, 32, 16, true, 33, 16), false},
        {"I420 of odd width", Format(kPixelFormatIyuv, 33, 16), false},
        {"YV12 of odd height", Format(kPixelFormatYv12, 32, 17), false},
        {"NV12 picture at an odd top edge", Format(kPixelFormatNv12, 32, 16, true, 32, 20, 0, 1), false},
        {"NV12 picture at an even top edge", Format(kPixelFormatNv12, 32, 16, true, 32, 20, 0, 2), true},
        {"picture past the frame's right edge", Format(kPixelFormatRgb32, 32, 16, true, 32, 16, 2, 0), false},
        {"picture past the frame's bottom edge", Format(kPixelFormatRgb24, 32, 16, false, 32, 16, 0, 1), false},
        {"negative width", Format(kPixelFormatRgb32, -4, 16), false},
        {"ARGB32", Format(kPixelFormatArgb32, 32, 16), false},
        {"YVYU", Format(kPixelFormatYvyu, 32, 16), false},
        {"no subtype", Format(kPixelFormatNone, 32, 16), false},
        {"a frame taller than a track holds", Format(kPixelFormatRgb32, 32000, 32000, true, 32000, 40000), false},
    };
    for (const Case& c : cases) {
        const char* reason = CVideoFrameLayout::Refusal(c.format);
        EXPECT_EQ(reason == nullptr, c.taken) << c.what << (reason != nullptr ? reason : "");
        CVideoFrameLayout layout;
        EXPECT_EQ(layout.Set(c.format), c.taken) << c.what;
    }
}
