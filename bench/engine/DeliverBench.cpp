// Deliver of bottom-up full-HD RGB32 frames (the copy that turns them top row first)
// against a plain memcpy of the same bytes; then a whole export run fed by two producer
// threads as fast as the exporter takes the samples.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "tests/engine/FinishCounter.h"
#include "engine/QuickTimeStartup.h"
#include "engine/QuickTimeVideoExport2.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr uint32_t kFrameBytes = kWidth * kHeight * 4;

const std::vector<uint8_t>& HdFrame()
{
    static std::vector<uint8_t> frame(kFrameBytes, 0x3C);
    return frame;
}

void BM_MemcpyHdFrame(benchmark::State& state)
{
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), HdFrame().data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
}
BENCHMARK(BM_MemcpyHdFrame);

void BM_DeliverBottomUpHdFrame(benchmark::State& state)
{
    const CQuickTimeLibrary* quickTime = CQuickTimeLibrary::Get();
    if (quickTime == nullptr) {
        state.SkipWithError("no client library beside the benchmark");
        return;
    }
    CQuickTimeVideoExport2 source(*quickTime);
    VideoFormat format;
    format.width = kWidth;
    format.height = kHeight;
    format.topDown = false;
    format.frameRate = 25.0;
    format.pixelFormat = kPixelFormatRgb32;
    source.SetFormat(format);
    source.Start();
    CSampleBuffer buffer;
    for (auto _ : state) {
        source.FillBuffer(&buffer, HdFrame().data(), kFrameBytes, 0.0, 0.04);
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
}
BENCHMARK(BM_DeliverBottomUpHdFrame);

// 60 s of 640x480 at 30 fps with 44.1 kHz stereo, through the engine into the exporter.
void BM_EngineExport60s(benchmark::State& state)
{
    constexpr int kFrames = 60 * 30;
    constexpr int kAudioChunk = 1470;  // one video frame's worth of samples
    const std::vector<uint8_t> frame(640 * 480 * 4, 0x80);
    const std::vector<uint8_t> pcm(kAudioChunk * 4, 0x10);
    // Memory-backed where there is such a folder, so the disk does not set the pace.
    const std::string folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    const std::string path = folder + "/engine-bench-" + std::to_string(getpid()) + ".3gp";
    CQuickTimeStartup startup;
    for (auto _ : state) {
        CQuickTimeExportEngine engine;
        CFinishCounter observer;
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        engine.SetOutputPath(path.c_str());
        VideoFormat video;
        video.width = 640;
        video.height = 480;
        video.frameRate = 30.0;
        video.pixelFormat = kPixelFormatRgb32;
        engine.SetVideoFormat(video);
        AudioFormat audio;
        audio.sampleRate = 44100;
        audio.channels = 2;
        audio.bitsPerSample = 16;
        engine.SetAudioFormat(audio);
        if (!engine.OpenRun()) {
            state.SkipWithError("no export run");
            return;
        }
        std::thread videoProducer([&] {
            for (int n = 0; n < kFrames; ++n)
                engine.DeliverVideo(frame.data(), static_cast<uint32_t>(frame.size()), n / 30.0, (n + 1) / 30.0);
            engine.EndVideo();
        });
        std::thread audioProducer([&] {
            for (int n = 0; n < kFrames; ++n)
                engine.DeliverAudio(pcm.data(), static_cast<uint32_t>(pcm.size()), n / 30.0, (n + 1) / 30.0);
            engine.EndAudio();
        });
        videoProducer.join();
        audioProducer.join();
        while (!observer.finished)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        engine.CloseRun();
    }
    state.counters["fps"] = benchmark::Counter(kFrames * state.iterations(), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_EngineExport60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
