// The 'd263' level: the lowest level of profile 0 whose picture size, picture rate and
// bit rate limits hold the stream.
#include <gtest/gtest.h>

#include "qtml/codecs/h263/H263Level.h"

TEST(H263Level, LowestLevelThatHoldsTheStream)
{
    // Neighbouring rows sit on either side of a limit: at 176x144 and 15 Hz, 64000 bit/s still
    // gives level 10, 64001 gives 45 and 128001 gives 30, so 45 ranks before 20 and 30 despite its
    // number. Rows with standard false expect 45 or a level from 50 up. The 20000000 bit/s row is
    // past even level 70's 16384000, yet 70 is still expected, as the last resort.
    struct Case {
        int width, height;
        double frameRate;
        uint32_t bitRate;
        bool standard;
        int level;
    } cases[] = {
        {128, 96, 15, 64000, true, 10},       {176, 144, 15, 64000, true, 10},
        {176, 144, 15, 64001, true, 45},      {176, 144, 15, 128000, true, 45},
        {176, 144, 15, 128001, true, 30},     {176, 144, 29.97, 64000, true, 20},
        {352, 288, 15, 128000, true, 20},     {352, 288, 25, 128000, true, 30},
        {352, 288, 25, 384000, true, 30},     {352, 288, 29.97, 2048000, true, 40},
        {352, 288, 50, 384000, true, 50},     {176, 144, 15, 128000, false, 45},
        {160, 120, 15, 100000, false, 45},    {160, 120, 25, 100000, false, 50},
        {320, 240, 25, 384000, false, 50},    {320, 240, 59.94, 384000, false, 50},
        {640, 240, 29.97, 2000000, false, 60}, {640, 480, 25, 2000000, false, 70},
        {704, 576, 25, 384000, true, 70},     {352, 288, 25, 5000000, true, 60},
        {1408, 1152, 25, 384000, true, 70},   {720, 576, 25, 20000000, false, 70},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseH263Level(c.width, c.height, c.frameRate, c.bitRate, c.standard), c.level)
            << c.width << "x" << c.height << " at " << c.frameRate << " Hz, " << c.bitRate << " bit/s";
    }
}

// The rate an export takes unset: 128 kbit/s at QCIF and 15 Hz, level 45's most, in
// proportion elsewhere, never past what a level holding the size and rate allows.
TEST(H263Level, DefaultRatesStayWithinALevel)
{
    // The expected rates follow whole 16x16 macroblocks, partial ones rounded up: 160x120 counts
    // 10 x 8 = 80 against the 99 of 176x144, so 128000 x 80 / 99 gives 103434, where plain pixel
    // area would give 96970.
    struct Case {
        int width, height;
        double frameRate;
        bool standard;
        uint32_t bitRate;
    } cases[] = {
        {176, 144, 15, true, 128000},   {176, 144, 14.985, true, 127872}, {128, 96, 15, true, 62061},
        {176, 144, 30, true, 256000},   {352, 288, 15, true, 512000},     {352, 288, 30, true, 1024000},
        {160, 120, 15, false, 103434},  {704, 576, 25, true, 3413333},    {1408, 1152, 25, true, 13653333},
        {720, 576, 50, false, 6981818},
    };
    for (const Case& c : cases) {
        const uint32_t rate = DefaultH263BitRate(c.width, c.height, c.frameRate, c.standard);
        EXPECT_EQ(rate, c.bitRate) << c.width << "x" << c.height << " at " << c.frameRate;
        // Level 70 is also the answer for a rate too high for any level, so the level alone would
        // not reveal too large a default; comparing with that level's maximum does.
        EXPECT_LE(rate, H263LevelMaxBitRate(ChooseH263Level(c.width, c.height, c.frameRate, rate, c.standard)));
    }
    EXPECT_EQ(ChooseH263Level(176, 144, 15, DefaultH263BitRate(176, 144, 15, true), true), 45);
    EXPECT_EQ(H263LevelMaxBitRate(10), 64000u);
    EXPECT_EQ(H263LevelMaxBitRate(45), 128000u);
    EXPECT_EQ(H263LevelMaxBitRate(70), 16384000u);
}
