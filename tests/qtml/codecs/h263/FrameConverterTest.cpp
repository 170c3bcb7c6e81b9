// BGRA to coded 4:2:0 pictures: the BT.601 values of known colours, the 2x2 chrominance
// mean, strides, edge repetition into the coded area, and scaling.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/FrameScaler.h"
#include "qtml/codecs/h263/Picture.h"

namespace {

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

uint8_t At(const CPicture& picture, int plane, int x, int y)
{
    return picture.Plane(plane)[static_cast<size_t>(y) * picture.PlaneWidth(plane) + x];
}

} // namespace

TEST(FrameConverter, KnownColoursGetTheirBt601Values)
{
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
        ASSERT_TRUE(converter.Open(16, 16, 16, 16));
        ASSERT_TRUE(picture.Allocate(16, 16));
        std::vector<uint8_t> frame = Solid(16, 16, c.r, c.g, c.b);
        converter.Convert(frame.data(), 16 * 4, picture);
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
    EXPECT_EQ(At(picture, kPlaneY, 0, 0), 81);
    EXPECT_EQ(At(picture, kPlaneY, 1, 0), 41);
}

TEST(FrameConverter, StrideOnlyMovesTheRows)
{
    const int width = 48, height = 32;
    std::vector<uint8_t> tight(width * height * 4);
    for (size_t i = 0; i < tight.size(); ++i)
        tight[i] = static_cast<uint8_t>((i * 7919) >> 3);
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
    const size_t bytes = static_cast<size_t>(expected.PlaneWidth(kPlaneY)) * expected.PlaneHeight(kPlaneY) * 3 / 2;
    EXPECT_EQ(std::memcmp(expected.Plane(kPlaneY), fromWide.Plane(kPlaneY), bytes), 0);
    EXPECT_EQ(std::memcmp(expected.Plane(kPlaneY), fromUpsideDown.Plane(kPlaneY), bytes), 0);
}

TEST(FrameConverter, EdgesRepeatIntoTheCodedArea)
{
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
        const int lastX = (width >> shift) - 1, lastY = (height >> shift) - 1;
        for (int y = 0; y < picture.PlaneHeight(plane); ++y) {
            for (int x = 0; x < picture.PlaneWidth(plane); ++x) {
                if (x <= lastX && y <= lastY)
                    continue;
                ASSERT_EQ(At(picture, plane, x, y), At(picture, plane, std::min(x, lastX), std::min(y, lastY)))
                    << "plane " << plane << " at " << x << "," << y;
            }
        }
    }
}

TEST(FrameScaler, SolidColoursStaySolidAtAnyRatio)
{
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {{352, 288, 200, 148}, {176, 144, 352, 288}, {100, 60, 320, 240}, {640, 480, 128, 96}, {33, 17, 44, 40}};
    for (const Case& c : cases) {
        CFrameScaler scaler;
        ASSERT_TRUE(scaler.Open(c.inWidth, c.inHeight, c.outWidth, c.outHeight));
        std::vector<uint8_t> frame = Solid(c.inWidth, c.inHeight, 201, 17, 99);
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
            for (int c = 0; c < 3; ++c) {
                int sum = 0;
                for (int dy = 0; dy < 2; ++dy) {
                    for (int dx = 0; dx < 2; ++dx)
                        sum += frame[((2 * y + dy) * width + 2 * x + dx) * 4 + c];
                }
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
            for (int c = 0; c < 3; ++c)
                frame[(y * width + x) * 4 + c] = static_cast<uint8_t>(x * 40);
        }
    }
    CFrameScaler scaler;
    ASSERT_TRUE(scaler.Open(width, height, width * 2, height * 2));
    const uint8_t* out = scaler.Scale(frame.data(), width * 4);
    const int expected[12] = {0, 10, 30, 50, 70, 90, 110, 130, 150, 170, 190, 200};
    for (int y = 0; y < height * 2; ++y) {
        for (int x = 0; x < width * 2; ++x)
            EXPECT_EQ(out[(y * width * 2 + x) * 4], expected[x]) << x << "," << y;
    }
}

TEST(FrameConverter, RefusesOddOutputSizes)
{
    CFrameConverter converter;
    EXPECT_FALSE(converter.Open(16, 16, 15, 16));
    EXPECT_FALSE(converter.Open(16, 16, 16, 0));
    EXPECT_FALSE(converter.Open(0, 16, 16, 16));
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
    for (int y = 0; y < kHeight / 2; ++y) {
        for (int x = 0; x < kWidth / 2; ++x) {
            int b = 0, g = 0, r = 0;
            for (int i = 0; i < 4; ++i) {
                b += pixel(2 * x + (i & 1), 2 * y + (i >> 1), 0);
                g += pixel(2 * x + (i & 1), 2 * y + (i >> 1), 1);
                r += pixel(2 * x + (i & 1), 2 * y + (i >> 1), 2);
            }
            const int cb = (-9714 * r - 19070 * g + 28784 * b + (128 << 18) + (1 << 17)) >> 18;
            const int cr = (28784 * r - 24103 * g - 4681 * b + (128 << 18) + (1 << 17)) >> 18;
            ASSERT_EQ(At(picture, kPlaneCb, x, y), cb) << x << "," << y;
            ASSERT_EQ(At(picture, kPlaneCr, x, y), cr) << x << "," << y;
        }
    }
}

// Scaled into QCIF, whose pixels are 12:11: a wide source keeps its shape between bars
// above and below, a square one between bars left and right, a 4:3 one fills it all.
TEST(FrameConverter, ScaledFramesKeepTheirShapeBetweenBlackBars)
{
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
                const bool inside = x >= c.left && x <= c.right && y >= c.top && y <= c.bottom;
                ASSERT_EQ(At(picture, kPlaneY, x, y), inside ? 235 : 16) << x << "," << y;
            }
        }
    }
    // Without a pixel aspect the frame fills the output, as before.
    CFrameConverter stretched;
    ASSERT_TRUE(stretched.Open(640, 360, 176, 144));
    CPicture picture;
    ASSERT_TRUE(picture.Allocate(176, 144));
    const std::vector<uint8_t> white = Solid(640, 360, 255, 255, 255);
    stretched.Convert(white.data(), 640 * 4, picture);
    EXPECT_EQ(At(picture, kPlaneY, 0, 0), 235);
}
