// Ours on a job through an encoder that takes BGRA frames and hands back one picture each
// (H.263's and MPEG-4's, alike in settings and calls): the job's source coded into one
// stream, timed from opening the encoder to the last picture.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "bench/support/FfmpegComparison.h"
#include "bench/support/PatternSource.h"
#include "bench/support/VideoBenchJob.h"
#include "qtml/codecs/VideoFrame.h"

// Returns the seconds taken; `output` holds the pictures back to back.
template <typename Settings, typename Encoder>
double EncodeTimed(Encoder& encoder, const std::string& source, const VideoBenchJob& job, uint32_t dataRate,
                   std::vector<uint8_t>& output)
{
    Settings settings;
    settings.inputWidth = job.width;
    settings.inputHeight = job.height;
    settings.frameRate = kBenchFrameRate;
    settings.keyFrameInterval = kBenchKeyFrameInterval;
    settings.dataRate = dataRate;
    std::vector<uint8_t> picture;
    output.reserve(static_cast<size_t>(job.frames) * 4096);
    const auto start = std::chrono::steady_clock::now();
    encoder.Open(settings);
    ForEachSourceFrame(source, job, [&](const uint8_t* frame) {
        bool key = false;
        encoder.Encode(CVideoFrame::Packed(VideoFrameFormat::kBgra32, job.width, job.height, frame, job.width * 4), picture, key);
        output.insert(output.end(), picture.begin(), picture.end());
    });
    return SecondsSince(start);
}
