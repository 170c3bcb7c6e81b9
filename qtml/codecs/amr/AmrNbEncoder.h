// AMR-NB speech frames from the opencore-amr encoder: 20 ms of 8 kHz mono a frame, in
// one of the eight modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/amr/AmrEncoder.h"

struct CAmrNbCodec {
    static constexpr uint32_t kSampleRate = 8000;
    static constexpr uint32_t kFrameSamples = 160;
    // The 5 ms look-ahead of the linear prediction.
    static constexpr uint32_t kDelaySamples = 40;
    static constexpr int kModes = 8;
    // The largest frame: 12.2 kbit/s, 244 bits and the header.
    static constexpr size_t kLargestFrameBytes = 32;
    static constexpr uint32_t kDefaultBitRate = 12200;
    static constexpr uint32_t kModeBitRates[kModes] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

    static void* Init();
    static void Exit(void* state);
    static int Encode(void* state, int mode, const int16_t* samples, uint8_t* frame);
};

using CAmrNbEncoder = CAmrEncoder<CAmrNbCodec>;
