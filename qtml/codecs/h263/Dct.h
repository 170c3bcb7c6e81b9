// The 8x8 two-dimensional DCT at the scaling H.263 uses (the DC term is eight times
// the block mean). ForwardDct is exact to the rounding, in single precision; the coder
// transforms in 16-bit fixed point with its quantiser in the same pass. The inverse,
// fixed point for all but extreme blocks, rounds and clips the way the IEEE 1180
// reference does, so the encoder's reconstruction follows decoders that meet those
// accuracy rules.
#pragma once

#include <cstdint>

void ForwardDct(const int16_t samples[64], int32_t coefficients[64]);
// Levels of an 8x8 block of samples, or of their difference from a prediction when
// `predicted` is not null, in raster order: floor((|c| - deadZone) / (2 qp)), at most
// 127, signed, where c is the coefficient rounded to the nearest integer (within 0.2 of
// the exact one). Answers whether any level from raster position `first` (0 or 1) on is
// non-zero, and only then writes the levels.
bool ForwardDctQuantise(const uint8_t* source, int stride, const uint8_t* predicted, int predictedStride, int qp,
                        int deadZone, int first, int16_t levels[64]);
// Output clipped to -256..255.
void InverseDct(const int16_t coefficients[64], int16_t samples[64]);
