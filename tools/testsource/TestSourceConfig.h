// What the test source sends: per stream whether it exists, its format, its length and
// where it starts on the timeline. Times are in 100 ns units.
#pragma once

#include "platform/directshow/DirectShow.h"

struct TestVideoConfig {
    bool enabled = true;
    LONG width = 160;
    LONG height = 120;
    // Top row first in memory (negative biHeight) instead of bottom row first.
    bool topDown = false;
    // FORMAT_VideoInfo2 instead of FORMAT_VideoInfo.
    bool videoInfo2 = false;
    DWORD framesPerSecondNumerator = 25;
    DWORD framesPerSecondDenominator = 1;
    LONGLONG frameCount = 50;
    REFERENCE_TIME startOffset = 0;
};

struct TestAudioConfig {
    bool enabled = true;
    DWORD samplesPerSecond = 44100;
    WORD channels = 2;
    // 8 (unsigned) or 16 (signed).
    WORD bitsPerSample = 16;
    LONGLONG sampleCount = 88200;
    // Sample frames per media sample.
    DWORD framesPerBuffer = 4410;
    REFERENCE_TIME startOffset = 0;
};

struct TestSourceConfig {
    TestVideoConfig video;
    TestAudioConfig audio;
};
