// 900 CIF frames of the test pattern (36 s at 25 Hz), key frame every 30, 384 kbit/s:
// our encoder and ffmpeg's own H.263 encoder (one thread) on the same BGRA file,
// side by side. Both read the frames from that file and convert them to 4:2:0 within
// the time measured; ffmpeg's time is that of its whole process.
//
// ffmpeg's rate control does not land on the rate asked, so ours also runs at the rate
// ffmpeg reached: quality is compared at equal bit rate. PSNR is ffmpeg's psnr filter
// against the source as ffmpeg converts it to 4:2:0 (so ffmpeg's own chrominance
// filter is the reference for both).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "qtml/codecs/h263/H263Encoder.h"
#include "tests/qtml/codecs/h263/StreamPsnr.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

constexpr int kWidth = 352;
constexpr int kHeight = 288;
constexpr int kFrames = 900;
constexpr double kFrameRate = 25.0;
constexpr int kKeyFrameInterval = 30;
constexpr uint32_t kDataRate = 384000;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 4;

const std::string& SourcePath()
{
    static const std::string path = [] {
        std::string name = ScratchPath("bench_source.bgra");
        CTestPattern pattern(kWidth, kHeight);
        FILE* file = std::fopen(name.c_str(), "wb");
        std::vector<uint8_t> frame(kFrameBytes);
        for (int i = 0; i < kFrames; ++i) {
            pattern.Render(i, frame.data(), kWidth * 4);
            std::fwrite(frame.data(), 1, frame.size(), file);
        }
        std::fclose(file);
        return name;
    }();
    return path;
}

// What ffmpeg reached when asked for kDataRate, once measured.
double g_ffmpegRate = 0.0;

void Report(benchmark::State& state, const std::string& stream, size_t bytes, double seconds)
{
    PsnrReport psnr = MeasurePsnr(stream, SourcePath(), "bgra", kWidth, kHeight);
    state.SetIterationTime(seconds);
    state.counters["fps"] = kFrames / seconds;
    state.counters["kbit/s"] = bytes * 8.0 * kFrameRate / kFrames / 1000.0;
    state.counters["psnr"] = psnr.average;
    state.counters["psnr_y"] = psnr.luma;
    std::remove(stream.c_str());
}

void EncodeOurs(benchmark::State& state, uint32_t dataRate)
{
    const std::string stream = ScratchPath("bench_ours.h263");
    for (auto _ : state) {
        H263Settings settings;
        settings.inputWidth = kWidth;
        settings.inputHeight = kHeight;
        settings.frameRate = kFrameRate;
        settings.keyFrameInterval = kKeyFrameInterval;
        settings.dataRate = dataRate;
        std::vector<uint8_t> frame(kFrameBytes);
        std::vector<uint8_t> picture;
        std::vector<uint8_t> output;
        output.reserve(kFrames * 4096);
        const auto start = std::chrono::steady_clock::now();
        CH263Encoder encoder;
        encoder.Open(settings);
        FILE* source = std::fopen(SourcePath().c_str(), "rb");
        for (int i = 0; i < kFrames && std::fread(frame.data(), 1, kFrameBytes, source) == kFrameBytes; ++i) {
            bool key = false;
            encoder.Encode(frame.data(), kWidth * 4, picture, key);
            output.insert(output.end(), picture.begin(), picture.end());
        }
        std::fclose(source);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        WriteWholeFile(stream, output);
        Report(state, stream, output.size(), seconds);
    }
}

void BM_Ffmpeg(benchmark::State& state)
{
    const std::string stream = ScratchPath("bench_ffmpeg.h263");
    for (auto _ : state) {
        const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -f rawvideo -pix_fmt bgra -video_size 352x288"
                                    " -framerate 25 -i " + ShellQuoted(SourcePath()) + " -c:v h263 -threads 1 -b:v 384k -g 30 -f h263 "
                                    + ShellQuoted(stream);
        const auto start = std::chrono::steady_clock::now();
        CCommandResult result = RunCommand(command, true);
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (result.exitCode != 0) {
            state.SkipWithError(("ffmpeg failed: " + result.output).c_str());
            break;
        }
        const std::vector<uint8_t> bytes = ReadWholeFile(stream);
        g_ffmpegRate = bytes.size() * 8.0 * kFrameRate / kFrames;
        Report(state, stream, bytes.size(), seconds);
    }
}

void BM_Ours(benchmark::State& state)
{
    EncodeOurs(state, kDataRate);
}

void BM_OursAtFfmpegsRate(benchmark::State& state)
{
    if (g_ffmpegRate <= 0.0) {
        state.SkipWithError("needs BM_Ffmpeg first");
        for (auto _ : state) {
        }
        return;
    }
    EncodeOurs(state, static_cast<uint32_t>(g_ffmpegRate + 0.5));
}

} // namespace

BENCHMARK(BM_Ffmpeg)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Ours)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OursAtFfmpegsRate)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::remove(SourcePath().c_str());
    return 0;
}
