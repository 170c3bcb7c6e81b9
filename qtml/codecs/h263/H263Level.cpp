#include "qtml/codecs/h263/H263Level.h"

#include <algorithm>

namespace {

struct Level {
    int level;
    int maxWidth;
    int maxHeight;
    uint32_t maxBitRate;
    double maxFrameRate;      // at the largest size
    double maxSmallFrameRate; // at QCIF and below (levels 10 to 45), or at 240 lines and below (50 to 70)
    bool customFormats;
};

// Picture intervals of 2002/30000 s and 1001/30000 s are taken as 15 and 30 Hz,
// 1/50 s and 1001/60000 s as 50 and 60 Hz.
constexpr Level kLevels[] = {
    {10, 176, 144, 64000, 15.0, 15.0, false},
    {45, 176, 144, 128000, 15.0, 15.0, true},
    {20, 352, 288, 128000, 15.0, 30.0, false},
    {30, 352, 288, 384000, 30.0, 30.0, false},
    {40, 352, 288, 2048000, 30.0, 30.0, false},
    {50, 352, 288, 4096000, 50.0, 60.0, true},
    {60, 720, 288, 8192000, 50.0, 60.0, true},
    {70, 720, 576, 16384000, 50.0, 60.0, true},
};

constexpr double kRateTolerance = 0.01;

const Level* HoldingLevel(int width, int height, double frameRate, uint32_t bitRate, bool standardFormat)
{
    for (const Level& level : kLevels) {
        if (!standardFormat && !level.customFormats)
            continue;
        if (width > level.maxWidth || height > level.maxHeight || bitRate > level.maxBitRate)
            continue;
        bool small = level.level < 50 ? (width <= 176 && height <= 144) : height <= 240;
        double maxRate = small ? level.maxSmallFrameRate : level.maxFrameRate;
        if (frameRate <= maxRate + kRateTolerance)
            return &level;
    }
    return nullptr;
}

} // namespace

int ChooseH263Level(int width, int height, double frameRate, uint32_t bitRate, bool standardFormat)
{
    const Level* level = HoldingLevel(width, height, frameRate, bitRate, standardFormat);
    return level != nullptr ? level->level : 70;
}

uint32_t H263LevelMaxBitRate(int level)
{
    for (const Level& known : kLevels) {
        if (known.level == level)
            return known.maxBitRate;
    }
    return kLevels[sizeof kLevels / sizeof kLevels[0] - 1].maxBitRate;
}

uint32_t DefaultH263BitRate(int width, int height, double frameRate, bool standardFormat)
{
    // 128 kbit/s for QCIF at 15 Hz, in proportion for more macroblocks or pictures.
    const double macroblocks = static_cast<double>((width + 15) / 16) * ((height + 15) / 16);
    const double scaled = 128000.0 * macroblocks / 99.0 * (frameRate > 0.0 ? frameRate / 15.0 : 1.0);
    uint32_t rate = scaled < 1e9 ? static_cast<uint32_t>(scaled + 0.5) : 1000000000u;
    // Capped by the highest rate any level holding the size and picture rate allows.
    uint32_t most = 0;
    for (const Level& level : kLevels) {
        if (HoldingLevel(width, height, frameRate, level.maxBitRate, standardFormat) == &level)
            most = std::max(most, level.maxBitRate);
    }
    return most > 0 ? std::min(rate, most) : rate;
}
