// Our MPEG-4 Visual encoder beside ffmpeg's (mpeg4, one thread) on the same BGRA files,
// key frame every 30: our test pattern at three sizes, CIF (900 frames, 36 s at 25 Hz,
// 384 kbit/s), 640x480 (300 frames at 1 Mbit/s) and 1280x720 (150 at 2.5 Mbit/s), and
// ffmpeg's testsrc2 and a mandelbrot zoom at CIF for 250 frames at 128 and 384 kbit/s;
// ffmpeg writing a raw stream and ours its headers and VOPs. Each run reports the rate
// it wrote, its error against the rate asked and the PSNR of the luminance and the
// mean of the planes. Both read the frames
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
#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

const char kRawMpeg4Format[] = "-f m4v";

const VideoBenchJob kJobs[] = {
    {352, 288, 900, 384000},
    {640, 480, 300, 1000000},
    {1280, 720, 150, 2500000},
    {352, 288, 250, 128000, "testsrc2"},
    {352, 288, 250, 384000, "testsrc2"},
    {352, 288, 250, 128000, "mandelbrot"},
    {352, 288, 250, 384000, "mandelbrot"},
};

CPatternSource g_source("bench_mpeg4_source_");
CFfmpegComparison g_ffmpeg;

PsnrReport Report(benchmark::State& state, const VideoBenchJob& job, const std::string& stream, size_t bytes,
                  double seconds)
{
    return ReportRawStream(state, job, g_source.Path(job), stream, kRawMpeg4Format, bytes, seconds, g_ffmpeg.Find(job));
}

void EncodeOurs(benchmark::State& state, const VideoBenchJob& job, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.m4v");
    const std::string& source = g_source.Path(job);
    for (auto _ : state) {
        CMpeg4Encoder encoder;
        std::vector<uint8_t> output;
        const double seconds = EncodeTimed<Mpeg4Settings>(encoder, source, job, dataRate, output);
        // The headers, with the level the stream needs, go first; they are not timed.
        std::vector<uint8_t> headers;
        encoder.DecoderSpecificInfo(headers);
        output.insert(output.begin(), headers.begin(), headers.end());
        WriteWholeFile(stream, output);
        Report(state, job, stream, output.size(), seconds);
        CountRateError(state, job, output.size(), dataRate);
    }
}

void RunFfmpeg(benchmark::State& state, const VideoBenchJob& job)
{
    const std::string stream = ScratchPath("bench_ffmpeg.m4v");
    const std::string& source = g_source.Path(job);
    const std::string command = FfmpegReadingSource(job, source) + " -c:v mpeg4 -threads 1 -b:v "
                                + std::to_string(job.dataRate) + " -g 30 -f m4v " + ShellQuoted(stream);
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
