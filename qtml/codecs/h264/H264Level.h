// The lowest H.264 level whose limits hold a stream: the picture's macroblocks (and each
// side's, at most the square root of eight frames' worth), macroblocks per second and
// the busiest second's bits against the level's VCL bit rate. Levels go by what a
// decoder must do, 1b between 1 and 1.1; a stream beyond every level gets 5.2.
#pragma once

#include <cstdint>

struct H264Level {
    uint8_t levelIdc;     // 11 for both 1.1 and 1b
    bool constraintSet3;  // baseline's mark of 1b
};

H264Level ChooseH264Level(int width, int height, double frameRate, uint32_t busiestSecondBits);
