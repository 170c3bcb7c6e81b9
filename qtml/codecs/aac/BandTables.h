// Scalefactor bands of long windows and the sampling frequency indexes, for the sample
// rates AAC-LC is written at here (8 to 48 kHz).
#pragma once

#include <cstdint>

constexpr int kFrameLength = 1024;
constexpr int kMaxBands = 51;

struct BandLayout {
    const uint16_t* offsets;  // count + 1 entries, the last is 1024
    int count;
};

// -1 for a rate that has no index of its own among the supported ones.
int SamplingFrequencyIndex(uint32_t sampleRate);
bool IsSupportedSampleRate(uint32_t sampleRate);
// The supported rate nearest to sampleRate, at most 48 kHz.
uint32_t NearestSupportedSampleRate(uint32_t sampleRate);
// Only for a supported rate.
BandLayout LongWindowBands(uint32_t sampleRate);
