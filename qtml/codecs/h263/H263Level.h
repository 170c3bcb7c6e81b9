// The lowest level of H.263 profile 0 (Annex X) whose limits hold a stream: picture
// size (levels 10 to 40 take the standard formats only), picture rate and bit rate.
// Sizes beyond every level (16CIF) get the highest level, 70.
#pragma once

#include <cstdint>

int ChooseH263Level(int width, int height, double frameRate, uint32_t bitRate, bool standardFormat);
