// The 'd263' level: the lowest level of profile 0 whose picture size, picture rate and
// bit rate limits hold the stream.
#include <gtest/gtest.h>

#include "qtml/codecs/h263/H263Level.h"

TEST(H263Level, LowestLevelThatHoldsTheStream)
{
    struct Case {
        int width, height;
        double frameRate;
        uint32_t bitRate;
        bool standard;
        int level;
    } cases[] = {
        {128, 96, 15, 64000, true, 10},       {176, 144, 15, 64000, true, 10},
        {176, 144, 15, 64001, true, 20},      {176, 144, 29.97, 64000, true, 20},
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
