// The level an H.264 stream claims: the lowest of the standard's table whose picture
// size, macroblock rate and bit rate hold what was coded.
#include <gtest/gtest.h>

#include <cstdint>

#include "qtml/codecs/h264/H264Level.h"

TEST(H264Level, TheLowestLevelHoldingSizeMacroblockRateAndBusiestSecond)
{
    struct Case {
        int width, height;
        double frameRate;
        uint32_t busiestSecond;
        int levelIdc;
        bool levelOneB;
    };
    const Case cases[] = {
        {176, 144, 15, 64000, 10, false},      // level 1 to its rate
        {176, 144, 15, 64001, 11, true},       // 1b
        {176, 144, 15, 128000, 11, true},
        {176, 144, 15, 146000, 11, false},     // the default QCIF's busiest second: 1.1
        {176, 144, 15, 264000, 12, false},     // key frames every 5: 1.2
        {176, 144, 15, 384001, 13, false},
        {176, 144, 30, 64000, 11, false},      // 2970 macroblocks a second are past 1b
        {352, 288, 15, 384000, 12, false},     // CIF at 5940 a second: 1.1 holds 3000 at most
        {352, 288, 7.5, 192000, 11, false},
        {352, 288, 25, 384000, 13, false},
        {352, 288, 25, 768001, 20, false},
        {352, 288, 30, 2000001, 21, false},
        {640, 480, 30, 1000000, 30, false},
        {1280, 720, 30000.0 / 1001, 4000000, 31, false},  // NTSC's rate just inside
        {1280, 720, 60, 4000000, 32, false},
        {1920, 1080, 30, 20000000, 40, false},
        {1920, 1080, 30, 20000001, 41, false},
        {4096, 2304, 25, 100000000, 51, false},
        {4096, 2304, 60, 300000000, 52, false},  // past every level: the highest
        {2048, 16, 15, 64000, 31, false},        // 128 macroblocks across need 3.1's sides
    };
    for (const Case& c : cases) {
        const H264Level level = ChooseH264Level(c.width, c.height, c.frameRate, c.busiestSecond);
        EXPECT_EQ(level.levelIdc, c.levelIdc) << c.width << "x" << c.height << "@" << c.frameRate << " " << c.busiestSecond;
        EXPECT_EQ(level.constraintSet3, c.levelOneB) << c.width << "x" << c.height << " " << c.busiestSecond;
    }
}
