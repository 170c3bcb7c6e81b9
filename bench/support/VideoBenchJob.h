// One size of the video encoder benches: the test pattern for `frames` frames at 25 Hz,
// coded at `dataRate` with a key frame every 30, by ours and by ffmpeg.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr double kBenchFrameRate = 25.0;
constexpr int kBenchKeyFrameInterval = 30;

struct VideoBenchJob {
    int width, height, frames;
    uint32_t dataRate;
    size_t FrameBytes() const { return static_cast<size_t>(width) * height * 4; }
    std::string Size() const { return std::to_string(width) + "x" + std::to_string(height); }
    // Bits a second of a stream of `bytes` that holds the whole job.
    double BitRate(size_t bytes) const { return bytes * 8.0 * kBenchFrameRate / frames; }
};
