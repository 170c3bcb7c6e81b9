// AMR-WB speech frames from the vo-amrwbenc encoder: 20 ms of 16 kHz mono a frame, in
// one of the nine modes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "qtml/codecs/amr/AmrEncoder.h"

struct CAmrWbCodec {
    static constexpr uint32_t kSampleRate = 16000;
    static constexpr uint32_t kFrameSamples = 320;
    // The 5 ms look-ahead, and the filters between 12.8 kHz and 16 kHz of the encoder and
    // the decoder: 95 samples, as ffmpeg decodes a sweep.
    static constexpr uint32_t kDelaySamples = 95;
    static constexpr int kModes = 9;
    // The largest frame: 23.85 kbit/s, 477 bits and the header.
    static constexpr size_t kLargestFrameBytes = 61;
    static constexpr uint32_t kDefaultBitRate = 12650;
    static constexpr uint32_t kModeBitRates[kModes] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};

    static void* Init();
    static void Exit(void* state);
    static int Encode(void* state, int mode, const int16_t* samples, uint8_t* frame);
};

using CAmrWbEncoder = CAmrEncoder<CAmrWbCodec>;
