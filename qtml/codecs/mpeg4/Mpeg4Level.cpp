/*
 * Finds the level that holds a stream and answers questions about a level's limits from one table.
 * HoldingLevel walks the table from the least demanding level up and returns the first that fits,
 * or null. ChooseMpeg4Level turns null into the last level, and LevelOf does the same for an
 * indication it does not find. DefaultMpeg4BitRate runs the same search to cap its rate.
 */
#include "qtml/codecs/mpeg4/Mpeg4Level.h"

#include <algorithm>

namespace {

struct Level {
    uint8_t indication;
    int maxMacroblocks;      // per VOP
    double maxMacroblockRate; // per second
    uint32_t maxBitRate;
    uint32_t vbvBits;
    double maxFrameRate;     // 0: only the macroblock rate limits it
    uint32_t maxPacketBits;  // per video packet
};

constexpr uint32_t kVbvUnit = 16384;

// The order is the search order and does not follow the indication values. The last row must stay
// the largest, as it serves as the fallback and gives the largest VOP size.
constexpr Level kLevels[] = {
    {0x08, 99, 1485, 64000, 10 * kVbvUnit, 15.0, 2048},       // level 0
    {0x01, 99, 1485, 64000, 10 * kVbvUnit, 0.0, 2048},        // level 1
    {0x09, 99, 1485, 128000, 20 * kVbvUnit, 15.0, 2048},      // level 0b
    {0x02, 396, 5940, 128000, 40 * kVbvUnit, 0.0, 4096},      // level 2
    {0x03, 396, 11880, 384000, 40 * kVbvUnit, 0.0, 8192},     // level 3
    {0x04, 1200, 36000, 4000000, 80 * kVbvUnit, 0.0, 16384},  // level 4a
    {0x05, 1620, 40500, 8000000, 112 * kVbvUnit, 0.0, 16384}, // level 5
    {0x06, 3600, 108000, 12000000, 248 * kVbvUnit, 0.0, 16384}, // level 6
};

constexpr double kRateTolerance = 0.01;

const Level* HoldingLevel(int width, int height, double frameRate, uint32_t bitRate, uint32_t largestVopBits,
                          uint32_t largestPacketBits)
{
    const int macroblocks = ((width + 15) / 16) * ((height + 15) / 16);
    for (const Level& level : kLevels) {
        if (macroblocks > level.maxMacroblocks || bitRate > level.maxBitRate || largestVopBits > level.vbvBits
            || largestPacketBits > level.maxPacketBits)
            continue;
        // 48 macroblocks at 30 Hz make just 1440 a second, yet level 0 is passed over here for its
        // 15 Hz limit and level 1 is taken.
        if (level.maxFrameRate > 0.0 && frameRate > level.maxFrameRate + kRateTolerance)
            continue;
        // The slack is one part in 3000, so 99 macroblocks at 15.004 Hz still fit 1485 a second.
        if (macroblocks * frameRate <= level.maxMacroblockRate * (1.0 + kRateTolerance / 30.0))
            return &level;
    }
    return nullptr;
}

const Level& LevelOf(uint8_t profileAndLevel)
{
    for (const Level& level : kLevels) {
        if (level.indication == profileAndLevel)
            return level;
    }
    return kLevels[sizeof kLevels / sizeof kLevels[0] - 1];
}

} // namespace

uint8_t ChooseMpeg4Level(int width, int height, double frameRate, uint32_t bitRate, uint32_t largestVopBits,
                         uint32_t largestPacketBits)
{
    const Level* level = HoldingLevel(width, height, frameRate, bitRate, largestVopBits, largestPacketBits);
    return level != nullptr ? level->indication : kLevels[sizeof kLevels / sizeof kLevels[0] - 1].indication;
}

uint32_t Mpeg4LevelMaxBitRate(uint8_t profileAndLevel)
{
    return LevelOf(profileAndLevel).maxBitRate;
}

uint32_t Mpeg4LevelMaxPacketBits(uint8_t profileAndLevel)
{
    return LevelOf(profileAndLevel).maxPacketBits;
}

int Mpeg4LargestVopMacroblocks()
{
    return kLevels[sizeof kLevels / sizeof kLevels[0] - 1].maxMacroblocks;
}

uint32_t DefaultMpeg4BitRate(int width, int height, double frameRate)
{
    const double macroblocks = static_cast<double>((width + 15) / 16) * ((height + 15) / 16);
    // 176 x 144 at 30 Hz gives 256000; a frame rate of 0 or less counts as 15 Hz.
    const double scaled = 128000.0 * macroblocks / 99.0 * (frameRate > 0.0 ? frameRate / 15.0 : 1.0);
    // Tested before the cast, since converting a double beyond the range of uint32_t is undefined.
    uint32_t rate = scaled < 1e9 ? static_cast<uint32_t>(scaled + 0.5) : 1000000000u;
    uint32_t most = 0;
    for (const Level& level : kLevels) {
        if (HoldingLevel(width, height, frameRate, level.maxBitRate, 0, 0) != nullptr)
            most = std::max(most, level.maxBitRate);
    }
    // When no level holds the size and rate, most is still 0 and the rate stands uncapped.
    return most > 0 ? std::min(rate, most) : rate;
}
