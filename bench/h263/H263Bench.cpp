// Our encoder beside ffmpeg's (one thread) on the same BGRA file of the test pattern,
// key frame every 30, at three sizes: CIF against ffmpeg's H.263 (900 frames, 36 s at
// 25 Hz, 384 kbit/s), 640x480 and 1280x720 against its H.263+ encoder, which alone
// takes those sizes (300 frames at 1 Mbit/s, 150 at 2.5 Mbit/s). Both read the frames
// from that file and convert them to 4:2:0 within the time measured; ffmpeg's time is
// that of its whole process. The ratio our time / ffmpeg's is a counter of ours.
//
// ffmpeg's rate control does not land on the rate asked, so ours also runs at the rate
// ffmpeg reached: quality is compared at equal bit rate. PSNR is ffmpeg's psnr filter
// against the source as ffmpeg converts it to 4:2:0 (so ffmpeg's own chrominance
// filter is the reference for both).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/FfmpegComparison.h"
#include "bench/support/PatternSource.h"
#include "bench/support/RawStreamReport.h"
#include "bench/support/TimedEncode.h"
#include "qtml/codecs/h263/H263Encoder.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

struct Job : VideoBenchJob {
    const char* ffmpegCodec;
};

const Job kJobs[] = {
    {{352, 288, 900, 384000}, "h263"},
    {{640, 480, 300, 1000000}, "h263p"},
    {{1280, 720, 150, 2500000}, "h263p"},
};

CPatternSource g_source("bench_source_");
CFfmpegComparison g_ffmpeg;

PsnrReport Report(benchmark::State& state, const Job& job, const std::string& stream, size_t bytes, double seconds)
{
    return ReportRawStream(state, job, g_source.Path(job), stream, kRawH263Format, bytes, seconds, g_ffmpeg.Find(job));
}

void EncodeOurs(benchmark::State& state, const Job& job, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.h263");
    const std::string& source = g_source.Path(job);
    for (auto _ : state) {
        CH263Encoder encoder;
        std::vector<uint8_t> output;
        const double seconds = EncodeTimed<H263Settings>(encoder, source, job, dataRate, output);
        WriteWholeFile(stream, output);
        Report(state, job, stream, output.size(), seconds);
        CountRateError(state, job, output.size(), dataRate);
    }
}

void RunFfmpeg(benchmark::State& state, const Job& job)
{
    const std::string stream = ScratchPath("bench_ffmpeg.h263");
    const std::string& source = g_source.Path(job);
    const std::string command = FfmpegReadingSource(job, source) + " -c:v " + job.ffmpegCodec + " -threads 1 -b:v "
                                + std::to_string(job.dataRate) + " -g 30 -f h263 " + ShellQuoted(stream);
    g_ffmpeg.Measure(state, job, command, stream, Report);
}

} // namespace

int main(int argc, char** argv)
{
    g_ffmpeg.Register(kJobs, "BM_Ffmpeg", RunFfmpeg, EncodeOurs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
