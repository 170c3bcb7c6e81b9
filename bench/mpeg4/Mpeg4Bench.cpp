// Our MPEG-4 Visual encoder beside ffmpeg's (mpeg4, one thread) on the same BGRA file of
// the test pattern, key frame every 30, at three sizes: CIF (900 frames, 36 s at 25 Hz,
// 384 kbit/s), 640x480 (300 frames at 1 Mbit/s) and 1280x720 (150 at 2.5 Mbit/s), ffmpeg
// writing a raw stream and ours its headers and VOPs. Both read the frames
// from that file and convert them to 4:2:0 within the time measured; ffmpeg's time is
// that of its whole process. The ratio our time / ffmpeg's is a counter of ours.
//
// ffmpeg's rate control does not land on the rate asked, so ours also runs at the rate
// ffmpeg reached: quality is compared at equal bit rate. PSNR is ffmpeg's psnr filter
// against the source as ffmpeg converts it to 4:2:0 (so ffmpeg's own chrominance
// filter is the reference for both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "qtml/codecs/mpeg4/Mpeg4Encoder.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

constexpr double kFrameRate = 25.0;
constexpr int kKeyFrameInterval = 30;
const char kRawMpeg4Format[] = "-f m4v";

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
        path = ScratchPath("bench_mpeg4_source_" + job.Size() + ".bgra");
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

// What ffmpeg reached and how long it took, per job, once measured.
std::map<const Job*, double> g_ffmpegRate;
std::map<const Job*, double> g_ffmpegSeconds;

void Report(benchmark::State& state, const Job& job, const std::string& stream, size_t bytes, double seconds)
{
    PsnrReport psnr = MeasurePsnr(stream, SourcePath(job), "bgra", job.width, job.height, "", kRawMpeg4Format);
    state.SetIterationTime(seconds);
    state.counters["fps"] = job.frames / seconds;
    state.counters["kbit/s"] = bytes * 8.0 * kFrameRate / job.frames / 1000.0;
    state.counters["psnr"] = psnr.average;
    state.counters["psnr_y"] = psnr.luma;
    if (g_ffmpegSeconds.count(&job) != 0)
        state.counters["time/ffmpeg"] = seconds / g_ffmpegSeconds[&job];
    std::remove(stream.c_str());
}

void EncodeOurs(benchmark::State& state, const Job& job, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.m4v");
    const std::string& source = SourcePath(job);
    for (auto _ : state) {
        Mpeg4Settings settings;
        settings.inputWidth = job.width;
        settings.inputHeight = job.height;
        settings.frameRate = kFrameRate;
        settings.keyFrameInterval = kKeyFrameInterval;
        settings.dataRate = dataRate;
        std::vector<uint8_t> frame(job.FrameBytes());
        std::vector<uint8_t> picture;
        std::vector<uint8_t> output;
        output.reserve(static_cast<size_t>(job.frames) * 4096);
        const auto start = std::chrono::steady_clock::now();
        CMpeg4Encoder encoder;
        encoder.Open(settings);
        FILE* file = std::fopen(source.c_str(), "rb");
        for (int i = 0; i < job.frames && std::fread(frame.data(), 1, frame.size(), file) == frame.size(); ++i) {
            bool key = false;
            encoder.Encode(frame.data(), job.width * 4, picture, key);
            output.insert(output.end(), picture.begin(), picture.end());
        }
        std::fclose(file);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        // The headers, with the level the stream needs, go first; they are not timed.
        std::vector<uint8_t> headers;
        encoder.DecoderSpecificInfo(headers);
        output.insert(output.begin(), headers.begin(), headers.end());
        WriteWholeFile(stream, output);
        Report(state, job, stream, output.size(), seconds);
    }
}

void BM_Ffmpeg(benchmark::State& state, const Job* job)
{
    const std::string stream = ScratchPath("bench_ffmpeg.m4v");
    const std::string& source = SourcePath(*job);
    for (auto _ : state) {
        const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt bgra -video_size "
                                    + job->Size() + " -framerate 25 -i " + ShellQuoted(source)
                                    + " -c:v mpeg4 -threads 1 -b:v " + std::to_string(job->dataRate)
                                    + " -g 30 -f m4v " + ShellQuoted(stream);
        const auto start = std::chrono::steady_clock::now();
        CCommandResult result = RunCommand(command, true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(("ffmpeg failed: " + result.output).c_str());
            break;
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(stream);
        g_ffmpegRate[job] = bytes.size() * 8.0 * kFrameRate / job->frames;
        Report(state, *job, stream, bytes.size(), seconds);
        g_ffmpegSeconds[job] = seconds;
    }
}

void BM_Ours(benchmark::State& state, const Job* job)
{
    EncodeOurs(state, *job, job->dataRate);
}

void BM_OursAtFfmpegsRate(benchmark::State& state, const Job* job)
{
    if (g_ffmpegRate.count(job) == 0) {
        state.SkipWithError("needs BM_Ffmpeg first");
        for (auto _ : state) {
        }
        return;
    }
    EncodeOurs(state, *job, static_cast<uint32_t>(g_ffmpegRate[job] + 0.5));
}

} // namespace

int main(int argc, char** argv)
{
    // Per size: ffmpeg first (ours compare with its time and rate), then ours.
    for (const Job& job : kJobs) {
        const std::string size = job.Size();
        for (auto* run : {&BM_Ffmpeg, &BM_Ours, &BM_OursAtFfmpegsRate}) {
            const char* name = run == &BM_Ffmpeg ? "BM_Ffmpeg/" : (run == &BM_Ours ? "BM_Ours/" : "BM_OursAtFfmpegsRate/");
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
        std::remove(ScratchPath("bench_mpeg4_source_" + job.Size() + ".bgra").c_str());
    return 0;
}
