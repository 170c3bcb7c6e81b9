// The quality of a raw H.263 stream, as ffmpeg decodes it, against its source.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// ffmpeg's input options for a raw H.263 stream of the given frame rate. (A raw stream
// has no times; without the rate ffmpeg assumes 25 Hz and trips over its own rounding
// at others.) ffprobe, which reads the rate from the pictures, takes only the format.
std::string RawH263Input(double frameRate);
extern const char kRawH263Format[];

// ffmpeg's psnr filter: decoded frame n against source frame n, the source given as raw
// frames of `sourceFormat` (bgra or yuv420p) converted by ffmpeg to yuv420p, optionally
// scaled to the stream's size with `scaleFlags`. The stream is raw H.263 unless
// streamFormat names another of ffmpeg's raw formats ("-f m4v").
struct PsnrReport {
    double average; // all planes; negative when the filter gave no result
    double luma;
    double meanOfPlanes;  // the mean of the three planes' PSNR
    int frames;
};
PsnrReport MeasurePsnr(const std::string& stream, const std::string& source, const std::string& sourceFormat,
                       int sourceWidth, int sourceHeight, const std::string& scale = std::string(),
                       const std::string& streamFormat = kRawH263Format);
// Mean squared error between two runs of 4:2:0 frames of one size, as PSNR.
double PsnrBetween(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
