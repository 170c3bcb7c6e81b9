// What the test source sends: per stream whether it exists, its format, its length and
// where it starts on the timeline. Times are in 100 ns units.
#pragma once

#include "platform/directshow/DirectShow.h"

// How the time stamps of a stream's media samples depart from the exact times of their
// content, as real sources do: a container that keeps milliseconds, a capture device's
// jitter. The first sample keeps its exact time.
enum class TestStamps {
    exact,
    roundedToMilliseconds,
    jitteredByFiveMilliseconds,  // each a pseudo-random offset of at most 5 ms either way
};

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
    TestStamps stamps = TestStamps::exact;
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
    TestStamps stamps = TestStamps::exact;
    // A real gap in the stream: the sample frames from gapAtFrame on start gapLength
    // later. gapAtFrame should begin a media sample.
    LONGLONG gapAtFrame = 0;
    REFERENCE_TIME gapLength = 0;
};

struct TestSourceConfig {
    TestVideoConfig video;
    TestAudioConfig audio;
};
