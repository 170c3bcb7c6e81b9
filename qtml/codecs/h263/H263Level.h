// The lowest level of H.263 profile 0 (Annex X) whose limits hold a stream: picture
// size (levels 10 to 40 take the standard formats only), picture rate and bit rate.
// Levels go by what a decoder must do: 45, QCIF at 128 kbit/s, comes before 20, which
// takes CIF. Sizes beyond every level (16CIF) get the highest level, 70.
#pragma once

#include <cstdint>

int ChooseH263Level(int width, int height, double frameRate, uint32_t bitRate, bool standardFormat);
// The most bits per second a stream of the level may carry.
uint32_t H263LevelMaxBitRate(int level);
// The rate an export takes when none is set: 128 kbit/s for QCIF at 15 Hz, in
// proportion to the macroblocks and the picture rate, but no more than a level holding
// the picture size and rate allows.
uint32_t DefaultH263BitRate(int width, int height, double frameRate, bool standardFormat);
