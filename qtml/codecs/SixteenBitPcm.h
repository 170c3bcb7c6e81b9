// The codecs take 16-bit PCM; sources may hand in 8, 24 or 32 bits.
#pragma once

#include <cstddef>
#include <cstdint>

// 16-bit little-endian samples from samples of sampleBytes each: the two high bytes of
// each, an 8-bit sample (unsigned) with its sign bit turned.
void ToSixteenBits(const uint8_t* pcm, size_t samples, int sampleBytes, uint8_t* out);
