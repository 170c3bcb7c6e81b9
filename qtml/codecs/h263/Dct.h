// The 8x8 two-dimensional DCT at the scaling H.263 uses (the DC term is eight times
// the block mean), separable in single precision. The inverse rounds and clips the way
// the IEEE 1180 reference does, so the encoder's reconstruction follows decoders that
// meet those accuracy rules.
#pragma once

#include <cstdint>

void ForwardDct(const int16_t samples[64], int32_t coefficients[64]);
// Output clipped to -256..255.
void InverseDct(const int16_t coefficients[64], int16_t samples[64]);
