// Running the independent tools the stream tests check our output with (ffmpeg,
// ffprobe), and the files they read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct CommandResult {
    int status;
    std::string output; // standard output and standard error together
};

CommandResult RunCommand(const std::string& command);
bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes);
// A path in the working directory, unique to this process and name.
std::string ScratchPath(const std::string& name);

// ffmpeg's messages at level error while decoding a raw H.263 stream of the given
// frame rate: none for a stream it takes as valid. (A raw stream has no times; without
// the rate ffmpeg assumes 25 Hz and trips over its own rounding at others.)
std::string DecodeErrors(const std::string& stream, double frameRate);
// The stream decoded by ffmpeg to planar 4:2:0 frames, every picture once.
bool DecodeToYuv(const std::string& stream, std::vector<uint8_t>& yuv);
// ffprobe's answer for stream entries (width,height or r_frame_rate), one a line, and
// the picture types of the frames in order ("IPPP...").
std::string ProbeStream(const std::string& stream, const std::string& entry);
std::string ProbePictureTypes(const std::string& stream);

// ffmpeg's psnr filter: decoded frame n against source frame n, the source given as raw
// frames of `sourceFormat` (bgra or yuv420p) converted by ffmpeg to yuv420p, optionally
// scaled to the stream's size with `scaleFlags`.
struct PsnrReport {
    double average; // all planes; negative when the filter gave no result
    double luma;
    int frames;
};
PsnrReport MeasurePsnr(const std::string& stream, const std::string& source, const std::string& sourceFormat,
                       int sourceWidth, int sourceHeight, const std::string& scale = std::string());
// Mean squared error between two runs of 4:2:0 frames of one size, as PSNR.
double PsnrBetween(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b);
