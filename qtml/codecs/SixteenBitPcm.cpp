/*
 * Narrows or widens PCM by copying bytes alone, so the low bytes of wider samples are dropped
 * without rounding.
 */
#include "qtml/codecs/SixteenBitPcm.h"

void ToSixteenBits(const uint8_t* pcm, size_t samples, int sampleBytes, uint8_t* out)
{
    for (size_t i = 0; i < samples; ++i, pcm += sampleBytes) {
        out[2 * i] = sampleBytes == 1 ? 0 : pcm[sampleBytes - 2];
        out[2 * i + 1] = sampleBytes == 1 ? static_cast<uint8_t>(pcm[0] ^ 0x80) : pcm[sampleBytes - 1];
    }
}
