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

// The layouts the test source delivers, as capture and decoder filters do; YCbCr is
// BT.601 with 219 luminance levels.
enum class TestPixelFormat {
    rgb32,
    rgb24,
    yuy2,  // 4:2:2, Y0 Cb Y1 Cr
    uyvy,  // 4:2:2, Cb Y0 Cr Y1
    nv12,  // 4:2:0, Y plane then Cb Cr pairs
    i420,  // 4:2:0, planes Y Cb Cr; the subtype of that name
    iyuv,  // the same layout under MEDIASUBTYPE_IYUV
    yv12,  // 4:2:0, planes Y Cr Cb
};

struct TestVideoConfig {
    bool enabled = true;
    LONG width = 160;
    LONG height = 120;
    // RGB: top row first in memory (negative biHeight) instead of bottom row first.
    // YCbCr is top-down either way; the flag only makes biHeight negative.
    bool topDown = false;
    TestPixelFormat pixelFormat = TestPixelFormat::rgb32;
    // Pixels from one row to the next, when the frame is wider than the picture: biWidth,
    // with rcTarget naming the picture at the frame's top left. 0: the width.
    LONG rowPixels = 0;
    // Each colour component of the bars off by up to this much, pixel by pixel and frame
    // by frame, so that coders and conversions have detail to lose.
    int grain = 0;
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
    // Integers of 8 (unsigned), 16, 24 or 32 bits (signed), or 32-bit IEEE floats.
    WORD bitsPerSample = 16;
    bool floatingPoint = false;
    // Full scale of float samples is 1.0; above 1 the tone passes it and must clip.
    double floatGain = 1.0;
    // WAVEFORMATEXTENSIBLE with a channel mask, the integer or float sub-format.
    bool extensible = false;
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
