// Our H.264 (the frame converter and openh264, one thread) beside ffmpeg's libx264
// (baseline profile, preset veryfast, one thread) on the same BGRA files, key frame every
// 30: our test pattern at three sizes (CIF, 900 frames, 36 s at 25 Hz, at 384 kbit/s;
// 640x480, 300 frames at 1 Mbit/s; 1280x720, 150 frames at 2.5 Mbit/s), and two sources
// no one here wrote, ffmpeg's testsrc2 and a mandelbrot zoom, at CIF for 250 frames at
// 128 and 384 kbit/s. Both read the frames from that file and convert them to 4:2:0
// within the time measured; ffmpeg's time is that of its whole process. The ratio our
// time / ffmpeg's is a counter of ours.
//
// Each run reports the rate it wrote and its error against the rate asked. Neither rate
// control lands exactly on the rate asked, so ours also runs at the rate libx264 wrote:
// quality is compared at equal size, as ours less libx264's PSNR, of the luminance and
// the mean of the three planes. PSNR is ffmpeg's psnr filter against the source as
// ffmpeg converts it to 4:2:0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench/support/FfmpegComparison.h"
#include "bench/support/PatternSource.h"
#include "bench/support/RawStreamReport.h"
#include "qtml/codecs/VideoFrame.h"
#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h264/H264Encoder.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

const char kRawH264Format[] = "-f h264";

const VideoBenchJob kJobs[] = {
    {352, 288, 900, 384000},
    {640, 480, 300, 1000000},
    {1280, 720, 150, 2500000},
    {352, 288, 250, 128000, "testsrc2"},
    {352, 288, 250, 384000, "testsrc2"},
    {352, 288, 250, 128000, "mandelbrot"},
    {352, 288, 250, 384000, "mandelbrot"},
};

CPatternSource g_source("bench_h264_source_");
CFfmpegComparison g_ffmpeg;

PsnrReport Report(benchmark::State& state, const VideoBenchJob& job, const std::string& stream, size_t bytes,
                  double seconds)
{
    return ReportRawStream(state, job, g_source.Path(job), stream, kRawH264Format, bytes, seconds, g_ffmpeg.Find(job));
}

void AppendUnit(std::vector<uint8_t>& out, const uint8_t* unit, size_t size)
{
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), unit, unit + size);
}

void EncodeOurs(benchmark::State& state, const VideoBenchJob& job, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.h264");
    const std::string& source = g_source.Path(job);
    for (auto _ : state) {
        H264Settings settings;
        settings.width = job.width;
        settings.height = job.height;
        settings.frameRate = kBenchFrameRate;
        settings.keyFrameInterval = kBenchKeyFrameInterval;
        settings.dataRate = dataRate;
        settings.quantiser = CH264Encoder::kFinestQuantiser;
        std::vector<uint8_t> access;
        std::vector<uint8_t> output;
        output.reserve(static_cast<size_t>(job.frames) * 4096);
        const auto start = std::chrono::steady_clock::now();
        CFrameConverter converter;
        CPicture picture;
        CH264Encoder encoder;
        if (!converter.Open(job.width, job.height, job.width, job.height) ||
            !picture.Allocate(job.width, job.height) || !encoder.Open(settings)) {
            state.SkipWithError("the encoder did not open");
            break;
        }
        // The stream as a raw file holds it: parameter sets first, start codes, not lengths.
        AppendUnit(output, encoder.SequenceParameterSet().data(), encoder.SequenceParameterSet().size());
        AppendUnit(output, encoder.PictureParameterSet().data(), encoder.PictureParameterSet().size());
        const uint8_t* planes[3] = {picture.Plane(kPlaneY), picture.Plane(kPlaneCb), picture.Plane(kPlaneCr)};
        const int strides[3] = {picture.PlaneWidth(kPlaneY), picture.PlaneWidth(kPlaneCb), picture.PlaneWidth(kPlaneCr)};
        ForEachSourceFrame(source, job, [&](const uint8_t* frame) {
            converter.Convert(frame, job.width * 4, picture);
            bool key = false;
            encoder.Encode(planes, strides, access, key);
            for (size_t at = 0; at + 4 <= access.size();) {
                const size_t length = (static_cast<size_t>(access[at]) << 24) | (access[at + 1] << 16) |
                                      (access[at + 2] << 8) | access[at + 3];
                AppendUnit(output, access.data() + at + 4, length);
                at += 4 + length;
            }
        });
        const double seconds = SecondsSince(start);
        WriteWholeFile(stream, output);
        Report(state, job, stream, output.size(), seconds);
        CountRateError(state, job, output.size(), dataRate);
    }
}

void RunLibx264(benchmark::State& state, const VideoBenchJob& job)
{
    const std::string stream = ScratchPath("bench_x264.h264");
    const std::string& source = g_source.Path(job);
    const std::string command = FfmpegReadingSource(job, source) +
                                " -pix_fmt yuv420p -c:v libx264 -profile:v baseline -preset veryfast -threads 1 -b:v " +
                                std::to_string(job.dataRate) + " -g 30 -f h264 " + ShellQuoted(stream);
    g_ffmpeg.Measure(state, job, command, stream, Report);
}

}  // namespace

int main(int argc, char** argv)
{
    g_ffmpeg.Register(kJobs, "BM_Libx264", RunLibx264, EncodeOurs);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
