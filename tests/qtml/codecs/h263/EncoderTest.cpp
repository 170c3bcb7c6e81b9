// The encoder's contract without an outside decoder: which settings it takes, where
// key frames fall, that output depends only on the pixels, that quality and the
// picture size limit act, and what it reports for the 'd263' and 'bitr' boxes.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "qtml/codecs/h263/H263Encoder.h"
#include "tests/qtml/codecs/h263/TestPattern.h"

namespace {

// Output size and data rate stay at the struct's defaults; a test that needs others sets them on
// the result.
H263Settings Settings(int width, int height, double frameRate = 25.0)
{
    H263Settings settings;
    settings.inputWidth = width;
    settings.inputHeight = height;
    settings.frameRate = frameRate;
    settings.keyFrameInterval = 30;
    settings.quality = 512;
    return settings;
}

// Bytes of each picture of `frames` pattern frames.
std::vector<std::vector<uint8_t>> EncodeFrames(CH263Encoder& encoder, const CTestPattern& pattern, int width,
                                               int frames, std::vector<bool>* keys = nullptr)
{
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < frames; ++i) {
        std::vector<uint8_t> frame = pattern.Frame(i);
        const int height = static_cast<int>(frame.size() / (width * 4));
        std::vector<uint8_t> picture;
        bool key = false;
        EXPECT_TRUE(encoder.Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, width, height, frame.data(), width * 4), picture, key));
        pictures.push_back(picture);
        if (keys != nullptr)
            keys->push_back(key);
    }
    return pictures;
}

size_t TotalBytes(const std::vector<std::vector<uint8_t>>& pictures)
{
    size_t total = 0;
    for (const std::vector<uint8_t>& picture : pictures)
        total += picture.size();
    return total;
}

} // namespace

TEST(H263Encoder, RefusesSettingsItCannotCode)
{
    // Each case breaks one rule and leaves the rest valid, so a refusal can be put down to that
    // rule. An output size of 0 x 0 takes the input size, which is why an input of 178 is refused
    // there.
    struct Case {
        const char* what;
        int inWidth, inHeight, outWidth, outHeight;
        double frameRate;
        int keyFrameInterval;
    } cases[] = {
        {"no input width", 0, 144, 0, 0, 25, 30},
        {"negative input height", 176, -4, 0, 0, 25, 30},
        {"width not a multiple of 4", 178, 144, 0, 0, 25, 30},
        {"height not a multiple of 4", 176, 146, 0, 0, 25, 30},
        {"output width not a multiple of 4", 176, 144, 322, 240, 25, 30},
        {"wider than 2048", 2052, 144, 0, 0, 25, 30},
        {"taller than 1152", 176, 1156, 0, 0, 25, 30},
        {"no frame rate", 176, 144, 0, 0, 0, 30},
        {"negative frame rate", 176, 144, 0, 0, -25, 30},
        {"negative key-frame interval", 176, 144, 0, 0, 25, -1},
    };
    for (const Case& c : cases) {
        H263Settings settings = Settings(c.inWidth, c.inHeight, c.frameRate);
        settings.outputWidth = c.outWidth;
        settings.outputHeight = c.outHeight;
        settings.keyFrameInterval = c.keyFrameInterval;
        CH263Encoder encoder;
        EXPECT_FALSE(encoder.Open(settings)) << c.what;
        // A failed Open must leave the encoder closed, not half set up.
        EXPECT_FALSE(encoder.IsOpen()) << c.what;
    }
}

TEST(H263Encoder, TakesStandardAndCustomSizes)
{
    // The multiple of 4 binds the coded size only: 177 x 143 is taken because it is scaled to 176
    // x 144. The limits are inclusive, from 4 x 4 up to 2048 x 1152.
    struct Case {
        int inWidth, inHeight, outWidth, outHeight;
    } cases[] = {
        {128, 96, 0, 0}, {176, 144, 0, 0}, {352, 288, 0, 0}, {704, 576, 0, 0}, {1408, 1152, 0, 0},
        {320, 240, 0, 0}, {4, 4, 0, 0}, {2048, 1152, 0, 0}, {177, 143, 176, 144}, {640, 480, 200, 148},
    };
    for (const Case& c : cases) {
        H263Settings settings = Settings(c.inWidth, c.inHeight);
        settings.outputWidth = c.outWidth;
        settings.outputHeight = c.outHeight;
        CH263Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings)) << c.inWidth << "x" << c.inHeight;
        EXPECT_EQ(encoder.OutputWidth(), c.outWidth != 0 ? c.outWidth : c.inWidth);
        EXPECT_EQ(encoder.OutputHeight(), c.outHeight != 0 ? c.outHeight : c.inHeight);
    }
}

TEST(H263Encoder, EncodeNeedsAnOpenEncoderAndPixels)
{
    CH263Encoder encoder;
    std::vector<uint8_t> frame(176 * 144 * 4, 0x80);
    std::vector<uint8_t> picture;
    bool key = false;
    const CVideoFrame pixels = CVideoFrame::Packed(VideoFrameFormat::kBgra32, 176, 144, frame.data(), 176 * 4);
    EXPECT_FALSE(encoder.Encode(pixels, picture, key));
    ASSERT_TRUE(encoder.Open(Settings(176, 144)));
    EXPECT_FALSE(encoder.Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, 176, 144, nullptr, 176 * 4), picture, key));
    EXPECT_TRUE(encoder.Encode(pixels, picture, key));
    encoder.Close();
    EXPECT_FALSE(encoder.Encode(pixels, picture, key));
}

TEST(H263Encoder, KeyFramesFallOnTheInterval)
{
    struct Case {
        int interval;
        // Frame numbers expected to be keys among the 12 coded. Interval 0 makes only the first a
        // key; 30 gives the same list because the run ends before frame 30. Interval 5 gives 0, 5
        // and 10.
        std::vector<int> keys;
    } cases[] = {
        {0, {0}}, {1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}}, {5, {0, 5, 10}}, {30, {0}}, {4, {0, 4, 8}},
    };
    CTestPattern pattern(176, 144);
    for (const Case& c : cases) {
        H263Settings settings = Settings(176, 144);
        settings.keyFrameInterval = c.interval;
        // With a data rate set, the check also covers key frames falling on the interval while the
        // rate is being controlled.
        settings.dataRate = 64000;
        CH263Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings));
        std::vector<bool> keys;
        EncodeFrames(encoder, pattern, 176, 12, &keys);
        std::vector<int> found;
        for (int i = 0; i < 12; ++i) {
            if (keys[i])
                found.push_back(i);
        }
        EXPECT_EQ(found, c.keys) << "interval " << c.interval;
    }
}

TEST(H263Encoder, OutputDependsOnlyOnThePixels)
{
    // Same frames through a padded stride and a fresh encoder: the same bytes.
    const int width = 176, height = 144, padded = width * 4 + 64;
    CTestPattern pattern(width, height);
    CH263Encoder tight, wide;
    ASSERT_TRUE(tight.Open(Settings(width, height)));
    ASSERT_TRUE(wide.Open(Settings(width, height)));
    for (int i = 0; i < 8; ++i) {
        std::vector<uint8_t> frame = pattern.Frame(i);
        std::vector<uint8_t> padding(padded * height, 0xA5);
        pattern.Render(i, padding.data(), padded);
        std::vector<uint8_t> a, b;
        bool keyA = false, keyB = false;
        ASSERT_TRUE(tight.Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, width, height, frame.data(), width * 4), a, keyA));
        ASSERT_TRUE(wide.Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, width, height, padding.data(), padded), b, keyB));
        EXPECT_EQ(a, b) << "frame " << i;
        EXPECT_EQ(keyA, keyB);
    }
}

TEST(H263Encoder, HigherQualitySpendsMoreBits)
{
    CTestPattern pattern(176, 144);
    // Starting at 0 makes the first quality prove that it coded something at all; each later one
    // must be strictly larger than the one before.
    size_t previous = 0;
    for (int quality : {0, 256, 512, 768, 1023}) {
        H263Settings settings = Settings(176, 144);
        settings.quality = quality;
        // A new encoder for each quality, so each total starts from a key frame and covers the
        // same six frames.
        CH263Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings));
        size_t bytes = TotalBytes(EncodeFrames(encoder, pattern, 176, 6));
        EXPECT_GT(bytes, previous) << "quality " << quality;
        previous = bytes;
    }
    // The ends of the scale: the best quality maps to quantiser 2, not 1, and the lowest to 31,
    // the coarsest H.263 has.
    EXPECT_EQ(CH263Encoder::QuantiserForQuality(1023), 2);
    EXPECT_EQ(CH263Encoder::QuantiserForQuality(0), 31);
}

TEST(H263Encoder, PicturesStayWithinTheFormatsSizeLimit)
{
    // Heavy noise at the finest quantiser would exceed 256 kbit for a CIF picture.
    CTestPattern noisy(352, 288, 80);
    H263Settings settings = Settings(352, 288);
    settings.quality = 1023;
    // Frames 0 and 2 are key frames, 1 and 3 predicted, so the limit is checked on both kinds of
    // picture.
    settings.keyFrameInterval = 2;
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Open(settings));
    // The limit counts bits while the vector counts bytes: 262144 bits are 32768 bytes.
    for (const std::vector<uint8_t>& picture : EncodeFrames(encoder, noisy, 352, 4))
        EXPECT_LE(picture.size() * 8, 256u * 1024u);
}

TEST(H263Encoder, ReportsTheBoxValues)
{
    CTestPattern pattern(176, 144);
    H263Settings settings = Settings(176, 144, 15.0);
    settings.dataRate = 64000;
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Open(settings));
    // Asked for before any frame is coded, so the level can only come from the settings. Level 10
    // covers QCIF at up to 15 pictures and 64000 bits a second, just what is set here.
    H263DecoderConfig config = encoder.DecoderConfig();
    EXPECT_EQ(config.vendor, CH263Encoder::kVendor);
    EXPECT_EQ(config.decoderVersion, CH263Encoder::kDecoderVersion);
    EXPECT_EQ(config.profile, 0);
    EXPECT_EQ(config.level, 10);
    std::vector<std::vector<uint8_t>> pictures = EncodeFrames(encoder, pattern, 176, 45);
    H263BitRates rates = encoder.BitRates();
    const double seconds = 45 / 15.0;
    // 45 frames at 15 a second last 3 seconds. The tolerance of one bit a second leaves room for
    // rounding to a whole number.
    EXPECT_NEAR(rates.average, TotalBytes(pictures) * 8 / seconds, 1.0);
    EXPECT_GE(rates.maximum, rates.average);
    // The busiest second starts with the key frame.
    size_t firstSecond = 0;
    // Frames 0 to 14 are the first second. The maximum may be larger if another second was busier,
    // but it can't be smaller than this one.
    for (int i = 0; i < 15; ++i)
        firstSecond += pictures[i].size() * 8;
    EXPECT_GE(rates.maximum, firstSecond);
}

TEST(H263Encoder, LevelFollowsTheMeasuredRateWithoutADataRate)
{
    // Quality alone: the level comes from the busiest second actually coded.
    CTestPattern pattern(176, 144);
    H263Settings settings = Settings(176, 144, 15.0);
    settings.quality = 1023;
    CH263Encoder encoder;
    ASSERT_TRUE(encoder.Open(settings));
    EncodeFrames(encoder, pattern, 176, 15);
    // Checks the premise first: 128000 bits a second is as much as level 20 allows, so only a rate
    // above it makes level 30 the lowest that fits.
    ASSERT_GT(encoder.BitRates().maximum, 128000u);
    EXPECT_GE(encoder.DecoderConfig().level, 30);
}

TEST(H263Encoder, AnySettingsItTakesCodeAnyPixels)
{
    // Random sizes (standard and custom, scaled or not), rates, intervals and pixels:
    // under the sanitizers this walks the edges of motion search, scaling and padding.
    uint32_t seed = 12345;
    auto next = [&seed](uint32_t range) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % range);
    };
    const int standard[5][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
    const double rates[] = {5, 10, 12.5, 15, 24, 25, 29.97, 30, 50, 60};
    for (int round = 0; round < 60; ++round) {
        H263Settings settings;
        settings.inputWidth = 1 + next(200);
        settings.inputHeight = 1 + next(160);
        if (round % 10 == 0) {
            const int* size = standard[next(3)];
            settings.outputWidth = size[0];
            settings.outputHeight = size[1];
        } else if (round % 2 == 0) {
            settings.outputWidth = 4 * (1 + next(48));
            settings.outputHeight = 4 * (1 + next(40));
        } else {
            settings.inputWidth = settings.outputWidth = 4 * (1 + next(48));
            settings.inputHeight = settings.outputHeight = 4 * (1 + next(40));
        }
        settings.frameRate = rates[next(10)];
        settings.keyFrameInterval = next(5);
        settings.dataRate = next(3) == 0 ? 0 : 1000 + next(2000000);
        settings.quality = next(1024);
        CH263Encoder encoder;
        ASSERT_TRUE(encoder.Open(settings)) << "round " << round;
        const size_t bytes = static_cast<size_t>(settings.inputWidth) * settings.inputHeight * 4;
        std::vector<uint8_t> frame(bytes);
        std::vector<uint8_t> picture;
        for (int i = 0; i < 4; ++i) {
            // Alternately noise and a shifted copy of it, so that motion search finds something.
            if (i % 2 == 0) {
                for (uint8_t& byte : frame)
                    byte = static_cast<uint8_t>(next(256));
            } else {
                std::memmove(frame.data() + 12, frame.data(), bytes - 12);
            }
            bool key = false;
            const CVideoFrame pixels =
                CVideoFrame::Packed(VideoFrameFormat::kBgra32, settings.inputWidth, settings.inputHeight, frame.data(), settings.inputWidth * 4);
            ASSERT_TRUE(encoder.Encode(pixels, picture, key)) << "round " << round;
            // Every picture starts with the picture start code, byte aligned.
            ASSERT_GE(picture.size(), 4u);
            EXPECT_EQ(picture[0], 0);
            EXPECT_EQ(picture[1], 0);
            EXPECT_EQ(picture[2] & 0xFC, 0x80);
        }
    }
}
