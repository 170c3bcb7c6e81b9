#include "bench/support/RawStreamReport.h"

#include <cstdio>

#include "tests/qtml/codecs/h263/StreamPsnr.h"

PsnrReport ReportRawStream(benchmark::State& state, const VideoBenchJob& job, const std::string& source,
                           const std::string& stream, const std::string& streamFormat, size_t bytes, double seconds,
                           const FfmpegFigures* ffmpeg)
{
    const PsnrReport psnr = MeasurePsnr(stream, source, "bgra", job.width, job.height, "", streamFormat);
    CountRun(state, job, bytes, seconds, ffmpeg);
    CountPsnr(state, psnr, ffmpeg);
    std::remove(stream.c_str());
    return psnr;
}
