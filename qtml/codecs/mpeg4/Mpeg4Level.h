// The lowest simple-profile level whose limits hold a stream: macroblocks per VOP and
// per second, bit rate, the largest VOP against the level's VBV buffer, the longest
// video packet, and levels 0 and 0b's 15 VOPs a second. Levels go by what a decoder must do: 0, 1, 0b, 2, 3, 4a, 5,
// 6. A stream beyond every level gets level 6. The answer is the profile_and_level_
// indication of the visual object sequence header.
#pragma once

#include <cstdint>

// largestVopBits and largestPacketBits 0: not known yet, not checked.
uint8_t ChooseMpeg4Level(int width, int height, double frameRate, uint32_t bitRate, uint32_t largestVopBits,
                         uint32_t largestPacketBits);
// The most bits per second a stream of the level may carry.
uint32_t Mpeg4LevelMaxBitRate(uint8_t profileAndLevel);
// The most bits a video packet of the level may hold, from its first bit (the VOP start
// code or the resync marker) to the next packet's.
uint32_t Mpeg4LevelMaxPacketBits(uint8_t profileAndLevel);
// The most macroblocks a VOP of any simple-profile level holds.
int Mpeg4LargestVopMacroblocks();
// The rate an export takes when none is set: H.263's rule (128 kbit/s for QCIF at 15 Hz,
// in proportion to macroblocks and rate), capped by the highest level holding the size
// and rate.
uint32_t DefaultMpeg4BitRate(int width, int height, double frameRate);
