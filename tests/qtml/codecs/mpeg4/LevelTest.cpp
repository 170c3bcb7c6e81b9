// The simple-profile level: the lowest whose macroblocks per VOP and per second, bit
// rate, VBV buffer and VOP rate hold the stream, in the order decoders are built for.
#include <gtest/gtest.h>

#include "qtml/codecs/mpeg4/Mpeg4Level.h"

TEST(Mpeg4Level, LowestLevelThatHoldsTheStream)
{
    struct Case {
        int width, height;
        double frameRate;
        uint32_t bitRate;
        uint32_t largestVopBits;
        uint8_t level;
        uint32_t largestPacketBits = 0;
    } cases[] = {
        {176, 144, 15, 64000, 0, 0x08},          {128, 96, 30, 64000, 0, 0x01},
        {176, 144, 15, 64000, 163840, 0x08},     {176, 144, 15, 64000, 163841, 0x09},
        {176, 144, 15, 64001, 0, 0x09},          {176, 144, 15, 128000, 0, 0x09},
        {176, 144, 15, 128001, 0, 0x03},         {176, 144, 30, 64000, 0, 0x02},
        {352, 288, 15, 128000, 0, 0x02},         {352, 288, 25, 128000, 0, 0x03},
        {352, 288, 30, 384000, 0, 0x03},         {352, 288, 30, 384001, 0, 0x04},
        {640, 480, 30, 4000000, 0, 0x04},        {720, 576, 25, 4000000, 0, 0x05},
        {640, 480, 30, 4000001, 0, 0x05},        {720, 576, 30, 384000, 0, 0x06},
        {1280, 720, 30, 12000000, 0, 0x06},      {1280, 720, 30, 12000001, 0, 0x06},
        {1920, 1088, 25, 384000, 0, 0x06},       {352, 288, 30, 384000, 40 * 16384 + 1, 0x04},
        // the longest video packet
        {176, 144, 15, 64000, 0, 0x08, 2048},    {176, 144, 15, 64000, 0, 0x02, 2049},
        {176, 144, 30, 64000, 0, 0x02, 4096},    {176, 144, 30, 64000, 0, 0x03, 4097},
        {352, 288, 25, 128000, 0, 0x03, 8192},   {352, 288, 25, 128000, 0, 0x04, 8193},
        {640, 480, 30, 384000, 0, 0x04, 16384},  {640, 480, 30, 384000, 0, 0x06, 16385},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ChooseMpeg4Level(c.width, c.height, c.frameRate, c.bitRate, c.largestVopBits, c.largestPacketBits),
                  c.level)
            << c.width << "x" << c.height << " at " << c.frameRate << " Hz, " << c.bitRate << " bit/s, VOPs up to "
            << c.largestVopBits << " bits, packets up to " << c.largestPacketBits;
    }
}

// The rate an export takes unset follows H.263's rule within the highest level the size
// and rate allow.
TEST(Mpeg4Level, DefaultRatesStayWithinALevel)
{
    struct Case {
        int width, height;
        double frameRate;
        uint32_t bitRate;
    } cases[] = {
        {176, 144, 15, 128000}, {128, 96, 15, 62061},    {176, 144, 30, 256000},  {352, 288, 15, 512000},
        {352, 288, 30, 1024000}, {640, 480, 25, 2585859}, {720, 576, 25, 3490909}, {1280, 720, 25, 7757576},
    };
    for (const Case& c : cases) {
        const uint32_t rate = DefaultMpeg4BitRate(c.width, c.height, c.frameRate);
        EXPECT_EQ(rate, c.bitRate) << c.width << "x" << c.height << " at " << c.frameRate;
        EXPECT_LE(rate, Mpeg4LevelMaxBitRate(ChooseMpeg4Level(c.width, c.height, c.frameRate, rate, 0, 0)));
    }
    EXPECT_EQ(Mpeg4LevelMaxBitRate(0x08), 64000u);
    EXPECT_EQ(Mpeg4LevelMaxBitRate(0x09), 128000u);
    EXPECT_EQ(Mpeg4LevelMaxBitRate(0x06), 12000000u);
}

// Packets kept within the lowest level a stream may claim hold at every level above.
TEST(Mpeg4Level, PacketLimitsGrowWithTheLevel)
{
    const uint8_t order[] = {0x08, 0x01, 0x09, 0x02, 0x03, 0x04, 0x05, 0x06};
    for (size_t i = 1; i < sizeof order; ++i)
        EXPECT_LE(Mpeg4LevelMaxPacketBits(order[i - 1]), Mpeg4LevelMaxPacketBits(order[i])) << int(order[i]);
    EXPECT_EQ(Mpeg4LevelMaxPacketBits(0x08), 2048u);
    EXPECT_EQ(Mpeg4LevelMaxPacketBits(0x02), 4096u);
    EXPECT_EQ(Mpeg4LevelMaxPacketBits(0x03), 8192u);
    EXPECT_EQ(Mpeg4LevelMaxPacketBits(0x06), 16384u);
}
