// Sums of absolute differences over blocks of 8-bit samples, in SSE2: the motion search,
// the INTRA decision and the early zero test of residual blocks spend most of their time
// here. Every result is exact, the same as the plain sum would be.
#pragma once

#include <cstdint>

// 16x16 luminance, block and reference sharing one stride.
int32_t Sad16(const uint8_t* block, const uint8_t* reference, int stride);
// The reference at a half-sample position (halfX, halfY each 0 or 1), interpolated the
// way H.263 predicts (rounding halves up); reads one column and one row beyond.
int32_t Sad16Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY);
// Sad16Half at the eight half-sample positions around a whole-sample one, in one pass:
// sads[(dy + 1) * 3 + dx + 1] for the offsets dx, dy of -1, 0, 1 (sads[4], the centre
// itself, is left alone). Reads one row and one column on every side.
void Sad16HalfRing(const uint8_t* block, const uint8_t* reference, int stride, int32_t sads[9]);
// The same for 8x8 at all nine positions, the whole-sample one included (sads[4]),
// added to what sads holds: the two chrominance blocks of a macroblock sum into one.
void Sad8HalfRingAdd(const uint8_t* block, const uint8_t* reference, int stride, int32_t sads[9]);
int32_t Sad8Half(const uint8_t* block, const uint8_t* reference, int stride, int halfX, int halfY);
// 8x8, each with its own stride.
int32_t Sad8(const uint8_t* block, int blockStride, const uint8_t* reference, int referenceStride);
// Sum of absolute differences of a 16x16 block from its mean.
int32_t Activity16(const uint8_t* block, int stride);
