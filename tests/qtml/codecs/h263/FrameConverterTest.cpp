// Frames to coded 4:2:0 pictures: the BT.601 values of known colours, chrominance centred
// on each 2x2 area and matching ffmpeg's conversion, strides, edge repetition into the coded area, scaling, and the BGR and YCbCr
// layouts against their BGRA forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/FrameScaler.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/PlaneScaler.h"

namespace {

// Bytes lie in the order B, G, R, A with no gap between rows, while the arguments come as r, g, b.
std::vector<uint8_t> Solid(int width, int height, uint8_t r, uint8_t g, uint8_t b)
{
    std::vector<uint8_t> frame(static_cast<size_t>(width) * height * 4);
    for (size_t i = 0; i < frame.size(); i += 4) {
        frame[i] = b;
        frame[i + 1] = g;
        frame[i + 2] = r;
        frame[i + 3] = 255;
    }
    return frame;
}

// Coordinates count samples of the plane itself, so chrominance takes half the luminance position.
// Rows are as long as the coded plane, which lets callers look into the padding; nothing checks
// the range.
uint8_t At(const CPicture& picture, int plane, int x, int y)
{
    return picture.Plane(plane)[static_cast<size_t>(y) * picture.PlaneWidth(plane) + x];
}

} // namespace

TEST(FrameConverter, KnownColoursGetTheirBt601Values)
{
    // Video range: black is 16 and white 235, and chrominance stays within 16 to 240 with 128 for
    // grey. For red, luminance is 16 + 255 * 16829 / 65536 = 81.5, just under the half, so 81.
    struct Case {
        uint8_t r, g, b;
        int y, cb, cr;
    } cases[] = {
        {0, 0, 0, 16, 128, 128},     {255, 255, 255, 235, 128, 128}, {255, 0, 0, 81, 90, 240},
        {0, 255, 0, 145, 54, 34},    {0, 0, 255, 41, 240, 110},      {191, 191, 0, 161, 44, 142},
        {128, 128, 128, 126, 128, 128},
    };
    for (const Case& c : cases) {
        CFrameConverter converter;
        CPicture picture;
        // The converter and the picture are given the same output size separately; both must be
        // ready before Convert.
        ASSERT_TRUE(converter.Open(16, 16, 16, 16));
        ASSERT_TRUE(picture.Allocate(16, 16));
        std::vector<uint8_t> frame = Solid(16, 16, c.r, c.g, c.b);
        converter.Convert(frame.data(), 16 * 4, picture);
        // One sample per plane is enough, because the whole frame has one colour.
        EXPECT_EQ(At(picture, kPlaneY, 5, 7), c.y) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(At(picture, kPlaneCb, 3, 2), c.cb) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(At(picture, kPlaneCr, 3, 2), c.cr) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

TEST(FrameConverter, ChrominanceIsTheMeanOfEachTwoByTwoArea)
{
    // Red and blue alternate by pixel in both directions: every 2x2 area holds two of each.
    const int size = 16;
    std::vector<uint8_t> frame(size * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            uint8_t* p = &frame[(y * size + x) * 4];
            // A converter that took one pixel of each area instead of the mean would give Cb 90 or
            // 240, the values of pure red and pure blue, and not the 165 in between.
            bool red = (x + y) % 2 == 0;
            p[0] = red ? 0 : 255;
            p[1] = 0;
            p[2] = red ? 255 : 0;
            p[3] = 255;
        }
    }
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(size, size, size, size));
    ASSERT_TRUE(picture.Allocate(size, size));
    converter.Convert(frame.data(), size * 4, picture);
    // (red + blue) / 2 = (127.5, 0, 127.5): Cb 165.2, Cr 174.9.
    EXPECT_EQ(At(picture, kPlaneCb, 2, 5), 165);
    EXPECT_EQ(At(picture, kPlaneCr, 2, 5), 175);
    // Luminance is not averaged: the red pixel keeps 81 and the blue one beside it 41.
    EXPECT_EQ(At(picture, kPlaneY, 0, 0), 81);
    EXPECT_EQ(At(picture, kPlaneY, 1, 0), 41);
}

TEST(FrameConverter, StrideOnlyMovesTheRows)
{
    const int width = 48, height = 32;
    std::vector<uint8_t> tight(width * height * 4);
    for (size_t i = 0; i < tight.size(); ++i)
        tight[i] = static_cast<uint8_t>((i * 7919) >> 3);
    // 192 bytes of pixels and 36 of padding in each row. The two padded copies use different
    // fillers, so padding that gets read shows up as a difference from the tight frame.
    const int padded = width * 4 + 36;
    std::vector<uint8_t> wide(padded * height, 0xEE);
    std::vector<uint8_t> upsideDown(padded * height, 0x11);
    for (int y = 0; y < height; ++y) {
        std::copy(&tight[y * width * 4], &tight[(y + 1) * width * 4], &wide[y * padded]);
        std::copy(&tight[y * width * 4], &tight[(y + 1) * width * 4], &upsideDown[(height - 1 - y) * padded]);
    }
    CFrameConverter converter;
    ASSERT_TRUE(converter.Open(width, height, width, height));
    CPicture expected, fromWide, fromUpsideDown;
    ASSERT_TRUE(expected.Allocate(width, height) && fromWide.Allocate(width, height)
                && fromUpsideDown.Allocate(width, height));
    converter.Convert(tight.data(), width * 4, expected);
    converter.Convert(wide.data(), padded, fromWide);
    // The top row last in memory: a negative stride from the top row.
    converter.Convert(&upsideDown[(height - 1) * padded], -padded, fromUpsideDown);
    // Compares all three planes in one run from the start of Y, which relies on Cb and Cr
    // following it directly. 48 x 32 is already whole macroblocks, so that is 1536 * 3 / 2 = 2304
    // bytes.
    const size_t bytes = static_cast<size_t>(expected.PlaneWidth(kPlaneY)) * expected.PlaneHeight(kPlaneY) * 3 / 2;
    EXPECT_EQ(std::memcmp(expected.Plane(kPlaneY), fromWide.Plane(kPlaneY), bytes), 0);
    EXPECT_EQ(std::memcmp(expected.Plane(kPlaneY), fromUpsideDown.Plane(kPlaneY), bytes), 0);
}

TEST(FrameConverter, EdgesRepeatIntoTheCodedArea)
{
    // Neither side is a multiple of 16, so there is padding on the right and below: 8 columns and
    // 12 rows of luminance, half as many of chrominance.
    const int width = 200, height = 148; // coded as 208 x 160
    std::vector<uint8_t> frame(width * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>(i * 13 + (i >> 9));
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(width, height, width, height));
    ASSERT_TRUE(picture.Allocate(width, height));
    ASSERT_EQ(picture.PlaneWidth(kPlaneY), 208);
    ASSERT_EQ(picture.PlaneHeight(kPlaneY), 160);
    converter.Convert(frame.data(), width * 4, picture);
    for (int plane = kPlaneY; plane <= kPlaneCr; ++plane) {
        const int shift = plane == kPlaneY ? 0 : 1;
        // The last displayed sample: 199, 147 for luminance and 99, 73 for chrominance.
        const int lastX = (width >> shift) - 1, lastY = (height >> shift) - 1;
        for (int y = 0; y < picture.PlaneHeight(plane); ++y) {
            for (int x = 0; x < picture.PlaneWidth(plane); ++x) {
                if (x <= lastX && y <= lastY)
                    continue;
                // Each padding sample equals the displayed one nearest to it: luminance at 205,
                // 150 repeats 199, 147, so the corner is filled from the corner pixel.
                ASSERT_EQ(At(picture, plane, x, y), At(picture, plane, std::min(x, lastX), std::min(y, lastY)))
                    << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
}

TEST(FrameScaler, SolidColoursStaySolidAtAnyRatio)
{
    // Shrinking, growing and odd ratios. In each the weights of an output pixel must add up to
    // exactly one, or a flat colour would drift by a step.
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {{352, 288, 200, 148}, {176, 144, 352, 288}, {100, 60, 320, 240}, {640, 480, 128, 96}, {33, 17, 44, 40}};
    for (const Case& c : cases) {
        CFrameScaler scaler;
        ASSERT_TRUE(scaler.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
        std::vector<uint8_t> frame = Solid(c.inWidth, c.inHeight, 201, 17, 99);
        // The result is read as packed rows of outWidth * 4 bytes, in the byte order of the input:
        // 99 is blue and comes first.
        const uint8_t* out = scaler.Scale(frame.data(), c.inWidth * 4);
        for (int i = 0; i < c.outWidth * c.outHeight; ++i) {
            ASSERT_EQ(out[i * 4 + 0], 99) << c.outWidth << "x" << c.outHeight << " pixel " << i;
            ASSERT_EQ(out[i * 4 + 1], 17) << c.outWidth << "x" << c.outHeight << " pixel " << i;
            ASSERT_EQ(out[i * 4 + 2], 201) << c.outWidth << "x" << c.outHeight << " pixel " << i;
        }
    }
}

TEST(FrameScaler, HalvingAveragesEachTwoByTwoArea)
{
    const int width = 8, height = 6;
    std::vector<uint8_t> frame(width * height * 4);
    for (size_t i = 0; i < frame.size(); ++i)
        frame[i] = static_cast<uint8_t>((i * 37) % 251);
    CFrameScaler scaler;
    ASSERT_TRUE(scaler.Open(width, height, width / 2, height / 2));
    const uint8_t* out = scaler.Scale(frame.data(), width * 4);
    for (int y = 0; y < height / 2; ++y) {
        for (int x = 0; x < width / 2; ++x) {
            // Only the three colours are compared; alpha is left out.
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx)
                        sum += frame[((2 * y + dy) * width + 2 * x + dx) * 4 + c];
                }
                // A sum of 10 is a mean of 2.5, for which both 2 and 3 pass: the test leaves the
                // direction of a tie open. The tiny extra keeps floating-point error from failing
                // such a case.
                EXPECT_NEAR(out[(y * width / 2 + x) * 4 + c], sum / 4.0, 0.5 + 1e-9) << x << "," << y << " c" << c;
            }
        }
    }
}

TEST(FrameScaler, DoublingInterpolatesBetweenNeighbours)
{
    // A horizontal ramp 0, 40, 80, ... doubled: sample centres fall a quarter of the way
    // between input samples, so outputs are 10, 30, 50, ... away from the edges.
    const int width = 6, height = 2;
    std::vector<uint8_t> frame(width * height * 4);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Both rows are the same, so vertical interpolation changes nothing and each output
            // row must show the same ramp.
            for (int c = 0; c < 3; ++c)
                frame[(y * width + x) * 4 + c] = static_cast<uint8_t>(x * 40);
        }
    }
    CFrameScaler scaler;
    ASSERT_TRUE(scaler.Open(width, height, width * 2, height * 2));
    const uint8_t* out = scaler.Scale(frame.data(), width * 4);
    // Output x lies at (x + 0.5) / 2 - 0.5 in the input: x = 1 at 0.25 gives 10, x = 2 at 0.75
    // gives 30. The first and last fall outside the input, at -0.25 and 5.25, and take the edge
    // values 0 and 200.
    const int expected[12] = {0, 10, 30, 50, 70, 90, 110, 130, 150, 170, 190, 200};
    for (int y = 0; y < height * 2; ++y) {
        for (int x = 0; x < width * 2; ++x)
            EXPECT_EQ(out[(y * width * 2 + x) * 4], expected[x]) << x << "," << y;
    }
}

// 4:2:0 has one chrominance sample for two columns and two rows, so the output must be even. An
// odd BGRA input is fine when it is scaled: 17 x 13 opens.
TEST(FrameConverter, RefusesOddOutputSizes)
{
    CFrameConverter converter;
    EXPECT_FALSE(converter.Open(16, 16, 15, 16));
    EXPECT_FALSE(converter.Open(16, 16, 16, 0));
    EXPECT_FALSE(converter.Open(0, 16, 16, 16));
    // The same object opens after three refusals, so a failed Open leaves nothing behind that
    // blocks the next.
    EXPECT_TRUE(converter.Open(17, 13, 16, 12));
}

TEST(FrameConverter, NoiseGetsTheValuesOfTheFormulas)
{
    // A width that is no multiple of eight, so a row ends in pixels converted one by one.
    constexpr int kWidth = 52;
    constexpr int kHeight = 10;
    std::vector<uint8_t> frame(kWidth * kHeight * 4);
    uint32_t state = 12345;
    for (uint8_t& value : frame) {
        state = state * 1103515245u + 12345u;
        value = static_cast<uint8_t>(state >> 24);
    }
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(kWidth, kHeight, kWidth, kHeight));
    ASSERT_TRUE(picture.Allocate(kWidth, kHeight));
    converter.Convert(frame.data(), kWidth * 4, picture);
    auto pixel = [&](int x, int y, int c) { return static_cast<int>(frame[(y * kWidth + x) * 4 + c]); };
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            const int luma = (16829 * pixel(x, y, 2) + 33039 * pixel(x, y, 1) + 6416 * pixel(x, y, 0) + (16 << 16) + (1 << 15)) >> 16;
            ASSERT_EQ(At(picture, kPlaneY, x, y), luma) << x << "," << y;
        }
    }
    // Chrominance: each pair across summed, then a cubic over the eight rows around the
    // pair of rows, the picture's edge rows standing in past its edges.
    const int weights[8] = {-58, -173, 493, 1786, 1786, 493, -173, -58};
    auto pairs = [&](int x, int y, int red, int green, int blue) {
        const int row = std::min(std::max(y, 0), kHeight - 1);
        const int r = pixel(2 * x, row, 2) + pixel(2 * x + 1, row, 2);
        const int g = pixel(2 * x, row, 1) + pixel(2 * x + 1, row, 1);
        const int b = pixel(2 * x, row, 0) + pixel(2 * x + 1, row, 0);
        return (red * r + green * g + blue * b + (1 << 6)) >> 7;
    };
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            int cb = 0, cr = 0;
            for (int t = 0; t < 8; ++t) {
                cb += weights[t] * pairs(x, 2 * y - 3 + t, -9714, -19070, 28784);
                cr += weights[t] * pairs(x, 2 * y - 3 + t, 28784, -24103, -4681);
            }
            cb = std::min(255, std::max(0, (cb + (128 << 22) + (1 << 21)) >> 22));
            cr = std::min(255, std::max(0, (cr + (128 << 22) + (1 << 21)) >> 22));
            ASSERT_EQ(At(picture, kPlaneCb, x, y), cb) << x << "," << y;
            ASSERT_EQ(At(picture, kPlaneCr, x, y), cr) << x << "," << y;
        }
    }
}

// Scaled into QCIF, whose pixels are 12:11: a wide source keeps its shape between bars
// above and below, a square one between bars left and right, a 4:3 one fills it all.
TEST(FrameConverter, ScaledFramesKeepTheirShapeBetweenBlackBars)
{
    // 176 columns of 12:11 pixels are as wide as 192 square ones. A 16:9 source then needs 192 * 9
    // / 16 = 108 rows and leaves 18 above and below. A square one is 144 high and 144 * 11 / 12 =
    // 132 columns wide, which leaves 22 on each side.
    struct Case {
        int width, height;
        int left, top, right, bottom;  // the white picture's first and last columns and rows
    } cases[] = {
        {640, 360, 0, 18, 175, 125},
        {240, 240, 22, 0, 153, 143},
        {640, 480, 0, 0, 175, 143},
        {320, 180, 0, 18, 175, 125},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        CFrameConverter converter;
        ASSERT_TRUE(converter.Open(c.width, c.height, 176, 144, 12.0 / 11.0));
        CPicture picture;
        ASSERT_TRUE(picture.Allocate(176, 144));
        const std::vector<uint8_t> white = Solid(c.width, c.height, 255, 255, 255);
        converter.Convert(white.data(), c.width * 4, picture);
        for (int y = 0; y < 144; ++y) {
            for (int x = 0; x < 176; ++x) {
                // The edges must be sharp: the first row or column of the picture is full white
                // and its neighbour full black, with no blending between them.
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                ASSERT_EQ(At(picture, kPlaneY, x, y), inside ? 235 : 16) << x << "," << y;
            }
        }
    }
    // Without a pixel aspect the frame fills the output, as before.
    CFrameConverter stretched;
    // The pixel aspect is left out. Row 0 would be in the upper bar if the shape were kept, so
    // white in the corner shows that the frame was stretched.
    ASSERT_TRUE(stretched.Open(640, 360, 176, 144));
    CPicture picture;
    ASSERT_TRUE(picture.Allocate(176, 144));
    const std::vector<uint8_t> white = Solid(640, 360, 255, 255, 255);
    stretched.Convert(white.data(), 640 * 4, picture);
    EXPECT_EQ(At(picture, kPlaneY, 0, 0), 235);
}

namespace {

// The planes of a coded picture's display area, tightly packed: Y, Cb, Cr.
std::vector<uint8_t> DisplayPlanes(const CPicture& picture)
{
    // Padding is left out, so two results can be compared whole, and the order matches a packed
    // I420 frame, which the layouts below are built from.
    std::vector<uint8_t> planes;
    for (int plane = kPlaneY; plane <= kPlaneCr; ++plane) {
        const int shift = plane == kPlaneY ? 0 : 1;
        for (int y = 0; y < picture.Height() >> shift; ++y) {
            for (int x = 0; x < picture.Width() >> shift; ++x)
                planes.push_back(At(picture, plane, x, y));
        }
    }
    return planes;
}

// One figure over all planes together. Both vectors must have the same length, since the loop goes
// by the first. Equal input returns 99, as the ratio would divide by zero.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    double squares = 0;
    for (size_t i = 0; i < a.size(); ++i)
        squares += (a[i] - b[i]) * (a[i] - b[i]);
    return squares == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * a.size() / squares);
}

// A frame in each layout made from one BGRA frame: BGR drops alpha; the YCbCr layouts
// carry the BGRA route's own 4:2:0 planes at the input size, 4:2:2 with each chrominance
// row given to both rows of its pair.
struct CLayouts {
    std::vector<uint8_t> bgra, bgr, uyvy, yuy2, i420;

    // Width and height must be even: each chrominance sample is shared by two columns and two
    // rows. The same seed gives the same frame.
    CLayouts(int width, int height, uint32_t seed)
    {
        bgra.resize(static_cast<size_t>(width) * height * 4);
        uint32_t state = seed;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                state = state * 1664525u + 1013904223u;
                uint8_t* pixel = &bgra[(static_cast<size_t>(y) * width + x) * 4];
                // Smooth colour with some noise, so that scaling has detail to keep.
                pixel[0] = static_cast<uint8_t>(x * 255 / width / 2 + (state >> 28));
                // The top bits of the state add noise of 0 to 15 to blue and 0 to 7 to green. The
                // gradients stay at or below 127, so no sum leaves the byte.
                pixel[1] = static_cast<uint8_t>(y * 255 / height / 2 + (state >> 29));
                pixel[2] = static_cast<uint8_t>((x + y) * 127 / (width + height) + 60);
                pixel[3] = 255;
                bgr.insert(bgr.end(), pixel, pixel + 3);
            }
        }
        CFrameConverter converter;
        CPicture picture;
        // A constructor can't hold a fatal assertion, so a failure here is reported and the code
        // goes on.
        EXPECT_TRUE(converter.Open(width, height, width, height));
        EXPECT_TRUE(picture.Allocate(width, height));
        converter.Convert(bgra.data(), width * 4, picture);
        // Taken from the BGRA route itself, so at the input size a YCbCr layout can be expected to
        // match it exactly and not just closely.
        i420 = DisplayPlanes(picture);
        const uint8_t* luma = i420.data();
        const uint8_t* cb = luma + width * height;
        const uint8_t* cr = cb + width * height / 4;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; x += 2) {
                // Evaluated from left to right, y / 2 * width / 2 is the start of the chrominance
                // row: for width 200, row 3 and column 6 it is 100 + 3. Rows 2 and 3 read the same
                // one.
                const uint8_t u = cb[y / 2 * width / 2 + x / 2], v = cr[y / 2 * width / 2 + x / 2];
                const uint8_t y0 = luma[y * width + x], y1 = luma[y * width + x + 1];
                // Two pixels share four bytes. UYVY puts chrominance first and YUY2 luminance
                // first; the samples are the same.
                uyvy.insert(uyvy.end(), {u, y0, v, y1});
                yuy2.insert(yuy2.end(), {y0, u, y1, v});
            }
        }
    }

    // Passes pointers into this object's own vectors. The size is taken from the arguments and not
    // checked against the data, so a test can describe a frame of another size than the one built.
    CVideoFrame Frame(VideoFrameFormat format, int width, int height) const
    {
        switch (format) {
        case VideoFrameFormat::kBgr24:
            return CVideoFrame::Packed(format, width, height, bgr.data(), width * 3);
        case VideoFrameFormat::kUyvy:
            return CVideoFrame::Packed(format, width, height, uyvy.data(), width * 2);
        case VideoFrameFormat::kYuy2:
            return CVideoFrame::Packed(format, width, height, yuy2.data(), width * 2);
        case VideoFrameFormat::kI420: {
            const uint8_t* luma = i420.data();
            // Cb starts after width * height bytes and Cr a quarter of that later, hence 5 / 4.
            // The chrominance strides are half the width.
            return CVideoFrame{format, width, height, {luma, luma + width * height, luma + width * height * 5 / 4},
                               {width, width / 2, width / 2}};
        }
        default:
            return CVideoFrame::Packed(format, width, height, bgra.data(), width * 4);
        }
    }
};

} // namespace

// At the input size every layout gives the BGRA route's picture exactly; scaled, and
// with bars, the YCbCr layouts scale their planes where BGRA scales its pixels before
// converting, which differs by rounding only.
TEST(FrameConverter, EveryLayoutCodesAsItsBgraForm)
{
    // Both unscaled sizes demand equality; 200 x 148 adds padding to whole macroblocks. The last
    // case goes through scaling and bars together.
    struct Case {
        const char* what;
        int inWidth, inHeight, outWidth, outHeight;
        double pixelAspect;
    } sizes[] = {
        {"same size", 176, 144, 176, 144, 0.0},
        {"same size, odd macroblocks", 200, 148, 200, 148, 0.0},
        {"scaled down", 352, 288, 176, 144, 0.0},
        {"scaled up", 128, 96, 176, 144, 0.0},
        {"scaled with bars", 320, 120, 176, 144, 12.0 / 11.0},
    };
    const VideoFrameFormat formats[] = {VideoFrameFormat::kBgr24, VideoFrameFormat::kUyvy, VideoFrameFormat::kYuy2,
                                        VideoFrameFormat::kI420};
    for (const Case& c : sizes) {
        const CLayouts layouts(c.inWidth, c.inHeight, 7);
        CFrameConverter bgraConverter;
        CPicture expected;
        ASSERT_TRUE(bgraConverter.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight, c.pixelAspect));
        ASSERT_TRUE(expected.Allocate(c.outWidth, c.outHeight));
        // The yardstick for the other layouts, made through the same frame interface they use.
        ASSERT_TRUE(bgraConverter.Convert(layouts.Frame(VideoFrameFormat::kBgra32, c.inWidth, c.inHeight), expected));
        const std::vector<uint8_t> bgraPlanes = DisplayPlanes(expected);
        const bool scaled = c.inWidth != c.outWidth || c.inHeight != c.outHeight;
        for (VideoFrameFormat format : formats) {
            const int layout = static_cast<int>(format);
            CFrameConverter converter;
            CPicture picture;
            ASSERT_TRUE(converter.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight, c.pixelAspect, format))
                << c.what << ", layout " << layout;
            ASSERT_TRUE(picture.Allocate(c.outWidth, c.outHeight));
            ASSERT_TRUE(converter.Convert(layouts.Frame(format, c.inWidth, c.inHeight), picture));
            const std::vector<uint8_t> planes = DisplayPlanes(picture);
            // BGR holds the same colours as BGRA and so must match even when scaled. For the
            // others, 40 dB allows a mean squared difference of about 6.5.
            if (!scaled || format == VideoFrameFormat::kBgr24)
                EXPECT_EQ(planes, bgraPlanes) << c.what << ", layout " << layout;
            else
                EXPECT_GT(Psnr(planes, bgraPlanes), 40.0) << c.what << ", layout " << layout;
            // The coded area beyond the display repeats the edges, whatever the layout.
            for (int y = 0; y < picture.PlaneHeight(kPlaneY); ++y) {
                // The last coded column. At 200 x 148 it is 207 and must repeat column 199, with
                // rows past 147 taken from row 147. At 176 x 144 there is no padding, and the
                // sample is compared with itself.
                const int x = picture.PlaneWidth(kPlaneY) - 1;
                ASSERT_EQ(At(picture, kPlaneY, x, y),
                          At(picture, kPlaneY, c.outWidth - 1, std::min(y, c.outHeight - 1)))
                    << c.what << ", layout " << layout;
            }
        }
    }
}

TEST(FrameConverter, BarsAroundAScaledYcbcrPictureAreBlack)
{
    const CLayouts layouts(320, 120, 3);
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(320, 120, 176, 144, 12.0 / 11.0, VideoFrameFormat::kI420));
    ASSERT_TRUE(picture.Allocate(176, 144));
    ASSERT_TRUE(converter.Convert(layouts.Frame(VideoFrameFormat::kI420, 320, 120), picture));
    // A 320 x 120 picture on 12:11 pixels is 176 wide and 72 high: 36 rows above, 36 below.
    for (int y : {0, 35, 108, 143}) {
        // Rows 35 and 108 are the bar rows that touch the picture, so a picture placed one row off
        // would show here. Steps of 25 take in both the first and the last column, 0 and 175.
        for (int x = 0; x < 176; x += 25)
            ASSERT_EQ(At(picture, kPlaneY, x, y), 16) << x << "," << y;
        // Black needs neutral chrominance too: luminance 16 with Cb or Cr away from 128 would show
        // as a tint.
        ASSERT_EQ(At(picture, kPlaneCb, 40, y / 2), 128) << y;
        ASSERT_EQ(At(picture, kPlaneCr, 40, y / 2), 128) << y;
    }
    // The middle of the picture must not be black, or an empty result would pass the checks above.
    EXPECT_NE(At(picture, kPlaneY, 88, 72), 16);
}

TEST(FrameConverter, RefusesSizesTheLayoutCannotHaveAndFramesItWasNotOpenedFor)
{
    // The input size has to suit the layout: 4:2:0 shares chrominance across columns and rows, so
    // both must be even. 4:2:2 shares it across columns only and takes an odd height. BGR shares
    // nothing.
    struct Case {
        const char* what;
        VideoFrameFormat format;
        int width, height;
        bool opens;
    } cases[] = {
        {"4:2:0, odd width", VideoFrameFormat::kI420, 175, 144, false},
        {"4:2:0, odd height", VideoFrameFormat::kI420, 176, 143, false},
        {"4:2:2, odd width", VideoFrameFormat::kUyvy, 175, 144, false},
        {"4:2:2, odd height", VideoFrameFormat::kYuy2, 176, 143, true},
        {"BGR, odd sizes", VideoFrameFormat::kBgr24, 175, 143, true},
    };
    for (const Case& c : cases) {
        CFrameConverter converter;
        EXPECT_EQ(converter.Open(c.width, c.height, 176, 144, 0.0, c.format), c.opens) << c.what;
    }
    const CLayouts layouts(176, 144, 5);
    CFrameConverter converter;
    CPicture picture;
    ASSERT_TRUE(converter.Open(176, 144, 176, 144, 0.0, VideoFrameFormat::kI420));
    ASSERT_TRUE(picture.Allocate(176, 144));
    // The first frame has the right size in the wrong layout, the second the right layout two
    // columns too narrow. Both are refused without harm to the converter, which then takes the
    // matching frame.
    EXPECT_FALSE(converter.Convert(layouts.Frame(VideoFrameFormat::kUyvy, 176, 144), picture));
    EXPECT_FALSE(converter.Convert(layouts.Frame(VideoFrameFormat::kI420, 174, 144), picture));
    EXPECT_TRUE(converter.Convert(layouts.Frame(VideoFrameFormat::kI420, 176, 144), picture));
}

// A plane scales as one channel of the BGRA scaler would.
TEST(PlaneScaler, ScalesAPlaneAsTheFrameScalerScalesEachChannel)
{
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {{352, 288, 176, 144}, {88, 72, 176, 144}, {100, 60, 37, 51}};
    for (const Case& c : cases) {
        std::vector<uint8_t> bgra(static_cast<size_t>(c.inWidth) * c.inHeight * 4);
        std::vector<uint8_t> plane(static_cast<size_t>(c.inWidth) * c.inHeight);
        for (size_t i = 0; i < plane.size(); ++i) {
            plane[i] = static_cast<uint8_t>((i * 2654435761u) >> 24);
            // The three colours carry the same value, so one channel of the scaled frame can stand
            // for the plane.
            bgra[i * 4] = bgra[i * 4 + 1] = bgra[i * 4 + 2] = plane[i];
        }
        CFrameScaler frames;
        CPlaneScaler planes;
        ASSERT_TRUE(frames.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
        ASSERT_TRUE(planes.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
        const uint8_t* scaled = frames.Scale(bgra.data(), c.inWidth * 4);
        // Five spare bytes after each output row, filled with 0xAA beforehand, show whether the
        // scaler honours the stride.
        const int stride = c.outWidth + 5;
        std::vector<uint8_t> out(static_cast<size_t>(stride) * c.outHeight, 0xAA);
        planes.Scale(plane.data(), c.inWidth, out.data(), stride);
        for (int y = 0; y < c.outHeight; ++y) {
            for (int x = 0; x < c.outWidth; ++x)
                ASSERT_EQ(out[static_cast<size_t>(y) * stride + x], scaled[(static_cast<size_t>(y) * c.outWidth + x) * 4])
                    << c.outWidth << "x" << c.outHeight << " at " << x << "," << y;
            // The first byte after the row must keep its filler: a scaler that writes in groups
            // and runs over the end would change it.
            ASSERT_EQ(out[static_cast<size_t>(y) * stride + c.outWidth], 0xAA) << "past the row";
        }
    }
}

// The SSE2 frame scaler against the plain loops of the plane scaler, channel by channel
// on noise that differs between channels: shrinking by odd ratios (up to five taps),
// growing, and widths whose rows end past the last group of two pixels.
TEST(FrameScaler, EachChannelScalesAsAPlaneOfItsOwn)
{
    // From 640 to 176 each output pixel covers more than three input pixels; 16 x 16 to 1 x 1
    // gathers the whole frame in one. The odd output widths end on a single pixel.
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {{640, 480, 176, 144}, {720, 576, 352, 288}, {99, 61, 37, 51}, {45, 33, 131, 97}, {16, 16, 1, 1}};
    for (const Case& c : cases) {
        const size_t pixels = static_cast<size_t>(c.inWidth) * c.inHeight;
        std::vector<uint8_t> bgra(pixels * 4);
        // Neighbouring bytes differ, so a channel mixed up with another can't go unnoticed, as it
        // could with equal channels.
        for (size_t i = 0; i < bgra.size(); ++i)
            bgra[i] = static_cast<uint8_t>(((i + 1) * 2654435761u) >> 24);
        CFrameScaler frames;
        ASSERT_TRUE(frames.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
        const uint8_t* scaled = frames.Scale(bgra.data(), c.inWidth * 4);
        for (int channel = 0; channel < 3; ++channel) {
            std::vector<uint8_t> plane(pixels);
            for (size_t i = 0; i < pixels; ++i)
                plane[i] = bgra[i * 4 + channel];
            CPlaneScaler planes;
            ASSERT_TRUE(planes.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
            std::vector<uint8_t> out(static_cast<size_t>(c.outWidth) * c.outHeight);
            planes.Scale(plane.data(), c.inWidth, out.data(), c.outWidth);
            for (size_t i = 0; i < out.size(); ++i) {
                ASSERT_EQ(scaled[i * 4 + channel], out[i])
                    << c.inWidth << "x" << c.inHeight << " to " << c.outWidth << "x" << c.outHeight << " channel "
                    << channel << " pixel " << i;
                // Alpha comes out opaque although the input's alpha is noise, so it is set and not
                // scaled.
                ASSERT_EQ(scaled[i * 4 + 3], 0xFF);
            }
        }
    }
}
