/*
 * Measures a coded stream against its BGRA source and adds the average and luminance PSNR to the
 * counters beside CountRun's.
 */
#include "bench/support/RawStreamReport.h"

#include <cstdio>

#include "tests/qtml/codecs/h263/StreamPsnr.h"

double ReportRawStream(benchmark::State& state, const VideoBenchJob& job, const std::string& source,
                       const std::string& stream, const std::string& streamFormat, size_t bytes, double seconds,
                       const FfmpegFigures* ffmpeg)
{
    PsnrReport psnr = MeasurePsnr(stream, source, "bgra", job.width, job.height, "", streamFormat);
    CountRun(state, job, bytes, seconds, ffmpeg);
    state.counters["psnr"] = psnr.average;
    state.counters["psnr_y"] = psnr.luma;
    // The stream can go only now that MeasurePsnr has read it; the source is left for other runs.
    std::remove(stream.c_str());
    return psnr.average;
}
