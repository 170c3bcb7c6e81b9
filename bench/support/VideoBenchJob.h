// One job of the video encoder benches: a source of a size for `frames` frames at 25 Hz,
// coded at `dataRate` with a key frame every 30, by ours and by ffmpeg. The source is
// our test pattern, or one of ffmpeg's (`testsrc2`, `mandelbrot`) that no one here wrote.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr double kBenchFrameRate = 25.0;
constexpr int kBenchKeyFrameInterval = 30;

struct VideoBenchJob {
    int width, height, frames;
    uint32_t dataRate;
    const char* ffmpegSource = nullptr;  // null: our test pattern
    size_t FrameBytes() const { return static_cast<size_t>(width) * height * 4; }
    std::string Size() const { return std::to_string(width) + "x" + std::to_string(height); }
    // The size, the source and the rate, as the runs are named.
    std::string Name() const
    {
        return Size() + "/" + (ffmpegSource != nullptr ? ffmpegSource : "pattern") + "/" + std::to_string(dataRate / 1000) +
               "k";
    }
    // Bits a second of a stream of `bytes` that holds the whole job.
    double BitRate(size_t bytes) const { return bytes * 8.0 * kBenchFrameRate / frames; }
};
