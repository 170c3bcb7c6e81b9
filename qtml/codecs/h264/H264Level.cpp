#include "qtml/codecs/h264/H264Level.h"

#include <cstddef>

namespace {

struct LevelLimits {
    H264Level level;
    double maxMacroblockRate;  // per second
    int maxFrameMacroblocks;
    int maxSideMacroblocks;  // floor of the square root of eight frames' macroblocks
    uint32_t maxBitRate;     // VCL bits per second
};

constexpr LevelLimits kLevels[] = {
    {{10, false}, 1485, 99, 28, 64000},          {{11, true}, 1485, 99, 28, 128000},
    {{11, false}, 3000, 396, 56, 192000},        {{12, false}, 6000, 396, 56, 384000},
    {{13, false}, 11880, 396, 56, 768000},       {{20, false}, 11880, 396, 56, 2000000},
    {{21, false}, 19800, 792, 79, 4000000},      {{22, false}, 20250, 1620, 113, 4000000},
    {{30, false}, 40500, 1620, 113, 10000000},   {{31, false}, 108000, 3600, 169, 14000000},
    {{32, false}, 216000, 5120, 202, 20000000},  {{40, false}, 245760, 8192, 256, 20000000},
    {{41, false}, 245760, 8192, 256, 50000000},  {{42, false}, 522240, 8704, 263, 50000000},
    {{50, false}, 589824, 22080, 420, 135000000}, {{51, false}, 983040, 36864, 543, 240000000},
    {{52, false}, 2073600, 36864, 543, 240000000},
};

constexpr size_t kLevelCount = sizeof kLevels / sizeof kLevels[0];

// A frame rate given as a ratio, 30000/1001 say, may land a hair above the limit it meets.
constexpr double kRateTolerance = 1e-6;

}  // namespace

H264Level ChooseH264Level(int width, int height, double frameRate, uint32_t busiestSecondBits)
{
    const int across = (width + 15) / 16;
    const int down = (height + 15) / 16;
    const int macroblocks = across * down;
    for (const LevelLimits& limits : kLevels) {
        if (macroblocks <= limits.maxFrameMacroblocks && across <= limits.maxSideMacroblocks &&
            down <= limits.maxSideMacroblocks && busiestSecondBits <= limits.maxBitRate &&
            macroblocks * frameRate <= limits.maxMacroblockRate * (1.0 + kRateTolerance))
            return limits.level;
    }
    return kLevels[kLevelCount - 1].level;
}
