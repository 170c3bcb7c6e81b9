// Our H.264 (the frame converter and openh264, one thread) beside ffmpeg's libx264
// (baseline profile, preset veryfast, one thread) on the same BGRA file of the test
// pattern, key frame every 30, at three sizes: CIF (900 frames, 36 s at 25 Hz,
// 384 kbit/s), 640x480 (300 frames at 1 Mbit/s) and 1280x720 (150 frames at 2.5 Mbit/s).
// Both read the frames from that file and convert them to 4:2:0 within the time
// measured; ffmpeg's time is that of its whole process. The ratio our time / ffmpeg's is
// a counter of ours.
//
// Neither rate control lands exactly on the rate asked, so ours also runs at the rate
// ffmpeg reached: quality is compared at equal bit rate, as the difference of ours from
// ffmpeg's PSNR. PSNR is ffmpeg's psnr filter over all planes against the source as
// ffmpeg converts it to 4:2:0.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "qtml/codecs/VideoFrame.h"
#include "qtml/codecs/h263/FrameConverter.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h264/H264Encoder.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

constexpr double kFrameRate = 25.0;
constexpr int kKeyFrameInterval = 30;

struct Job {
    int width, height, frames;
    uint32_t dataRate;
    size_t FrameBytes() const { return static_cast<size_t>(width) * height * 4; }
    std::string Size() const { return std::to_string(width) + "x" + std::to_string(height); }
};

const Job kJobs[] = {
    {352, 288, 900, 384000},
    {640, 480, 300, 1000000},
    {1280, 720, 150, 2500000},
};

// The source of a job, written once; only one is kept at a time.
const std::string& SourcePath(const Job& job)
{
    static std::string path;
    static const Job* written = nullptr;
    if (written != &job) {
        if (!path.empty())
            std::remove(path.c_str());
        path = ScratchPath("bench_h264_source_" + job.Size() + ".bgra");
        CTestPattern pattern(job.width, job.height);
        FILE* file = std::fopen(path.c_str(), "wb");
        std::vector<uint8_t> frame(job.FrameBytes());
        for (int i = 0; i < job.frames; ++i) {
            pattern.Render(i, frame.data(), job.width * 4);
            std::fwrite(frame.data(), 1, frame.size(), file);
        }
        std::fclose(file);
        written = &job;
    }
    return path;
}

// ffmpeg's psnr filter over all planes: an Annex B stream against the BGRA source.
double MeasurePsnr(const std::string& stream, const Job& job)
{
    const std::string report =
        RunCommand("ffmpeg -nostdin -hide_banner -nostats -f h264 -framerate 25 -i " + ShellQuoted(stream) +
                       " -f rawvideo -pix_fmt bgra -video_size " + job.Size() + " -framerate 25 -i " +
                       ShellQuoted(SourcePath(job)) +
                       " -lavfi '[1:v]format=yuv420p[source];[0:v][source]psnr' -f null -",
                   true)
            .output;
    const size_t at = report.find("average:");
    return at == std::string::npos ? -1.0 : std::atof(report.c_str() + at + 8);
}

// What ffmpeg reached, how long it took and its PSNR, per job, once measured.
std::map<const Job*, double> g_ffmpegRate;
std::map<const Job*, double> g_ffmpegSeconds;
std::map<const Job*, double> g_ffmpegPsnr;

void Report(benchmark::State& state, const Job& job, const std::string& stream, size_t bytes, double seconds,
            bool ours)
{
    const double psnr = MeasurePsnr(stream, job);
    state.SetIterationTime(seconds);
    state.counters["fps"] = job.frames / seconds;
    state.counters["kbit/s"] = bytes * 8.0 * kFrameRate / job.frames / 1000.0;
    state.counters["psnr"] = psnr;
    if (ours && g_ffmpegSeconds.count(&job) != 0) {
        state.counters["time/ffmpeg"] = seconds / g_ffmpegSeconds[&job];
        state.counters["psnr-ffmpeg"] = psnr - g_ffmpegPsnr[&job];
    }
    if (!ours) {
        g_ffmpegSeconds[&job] = seconds;
        g_ffmpegPsnr[&job] = psnr;
    }
    std::remove(stream.c_str());
}

void AppendUnit(std::vector<uint8_t>& out, const uint8_t* unit, size_t size)
{
    static const uint8_t kStartCode[] = {0, 0, 0, 1};
    out.insert(out.end(), kStartCode, kStartCode + 4);
    out.insert(out.end(), unit, unit + size);
}

void EncodeOurs(benchmark::State& state, const Job& job, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.h264");
    const std::string& source = SourcePath(job);
    for (auto _ : state) {
        H264Settings settings;
        settings.width = job.width;
        settings.height = job.height;
        settings.frameRate = kFrameRate;
        settings.keyFrameInterval = kKeyFrameInterval;
        settings.dataRate = dataRate;
        settings.quantiser = CH264Encoder::kFinestQuantiser;
        std::vector<uint8_t> frame(job.FrameBytes());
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
        FILE* file = std::fopen(source.c_str(), "rb");
        for (int i = 0; i < job.frames && std::fread(frame.data(), 1, frame.size(), file) == frame.size(); ++i) {
            converter.Convert(frame.data(), job.width * 4, picture);
            bool key = false;
            encoder.Encode(planes, strides, access, key);
            for (size_t at = 0; at + 4 <= access.size();) {
                const size_t length = (static_cast<size_t>(access[at]) << 24) | (access[at + 1] << 16) |
                                      (access[at + 2] << 8) | access[at + 3];
                AppendUnit(output, access.data() + at + 4, length);
                at += 4 + length;
            }
        }
        std::fclose(file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WriteWholeFile(stream, output);
        Report(state, job, stream, output.size(), seconds, true);
    }
}

void BM_Libx264(benchmark::State& state, const Job* job)
{
    const std::string stream = ScratchPath("bench_x264.h264");
    const std::string& source = SourcePath(*job);
    for (auto _ : state) {
        const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt bgra -video_size " +
                                    job->Size() + " -framerate 25 -i " + ShellQuoted(source) +
                                    " -pix_fmt yuv420p -c:v libx264 -profile:v baseline -preset veryfast -threads 1 -b:v " +
                                    std::to_string(job->dataRate) + " -g 30 -f h264 " + ShellQuoted(stream);
        const auto start = std::chrono::steady_clock::now();
        CCommandResult result = RunCommand(command, true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(("ffmpeg failed: " + result.output).c_str());
            break;
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(stream);
        g_ffmpegRate[job] = bytes.size() * 8.0 * kFrameRate / job->frames;
        Report(state, *job, stream, bytes.size(), seconds, false);
    }
}

void BM_Ours(benchmark::State& state, const Job* job)
{
    EncodeOurs(state, *job, job->dataRate);
}

void BM_OursAtFfmpegsRate(benchmark::State& state, const Job* job)
{
    if (g_ffmpegRate.count(job) == 0) {
        state.SkipWithError("needs BM_Libx264 first");
        for (auto _ : state) {
        }
        return;
    }
    EncodeOurs(state, *job, static_cast<uint32_t>(g_ffmpegRate[job] + 0.5));
}

}  // namespace

int main(int argc, char** argv)
{
    // Per size: ffmpeg first (ours compare with its time, rate and PSNR), then ours.
    for (const Job& job : kJobs) {
        const std::string size = job.Size();
        for (auto* run : {&BM_Libx264, &BM_Ours, &BM_OursAtFfmpegsRate}) {
            const char* name =
                run == &BM_Libx264 ? "BM_Libx264/" : (run == &BM_Ours ? "BM_Ours/" : "BM_OursAtFfmpegsRate/");
            benchmark::RegisterBenchmark((name + size).c_str(), run, &job)
                ->Iterations(1)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond);
        }
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const Job& job : kJobs)
        std::remove(ScratchPath("bench_h264_source_" + job.Size() + ".bgra").c_str());
    return 0;
}
