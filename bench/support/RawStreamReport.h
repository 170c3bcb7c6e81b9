// The figures of a run that wrote a stream in one of ffmpeg's raw formats ("-f h263",
// "-f m4v"): CountRun's, and the stream's PSNR against the job's source by ffmpeg's psnr
// filter: luminance, the mean of the planes and ours less ffmpeg's.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "bench/support/FfmpegComparison.h"
#include "bench/support/VideoBenchJob.h"

// Removes the stream; returns its PSNR.
PsnrReport ReportRawStream(benchmark::State& state, const VideoBenchJob& job, const std::string& source,
                       const std::string& stream, const std::string& streamFormat, size_t bytes, double seconds,
                       const FfmpegFigures* ffmpeg);
