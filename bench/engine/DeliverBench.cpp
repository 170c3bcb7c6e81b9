// Deliver of bottom-up full-HD RGB32 frames (the copy that turns them top row first)
// against a plain memcpy of the same bytes; then a whole export run fed by two producer
// threads as fast as the exporter takes the samples, against the client library's export
// of the same content straight from procedures, and the ratio of the two.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/ProducerRun.h"
#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "tests/engine/FinishCounter.h"
#include "tests/support/ScratchFiles.h"
#include "engine/QuickTimeStartup.h"
#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeVideoExport2.h"

namespace {

// Compares a row-turning frame copy with memcpy, then a threaded engine export with one whose
// samples come straight from callbacks. The first pair shares one full-HD frame and reports bytes
// per second. The second pair codes identical constant pictures and sound, and each benchmark
// leaves its mean seconds per export in a global. The last benchmark only divides those two
// globals, so it must be registered, and therefore run, after both exports.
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
    // Filling the vector with zeros touches its memory before timing starts, so the loop doesn't
    // pay for first use of the pages.
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), HdFrame().data(), kFrameBytes);
        // These two calls make the compiler treat the copied bytes as read; without them it could
        // drop the memcpy.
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
    // Declares the bottom row to be first in memory, which is what makes the copy reverse the row
    // order.
    format.topDown = false;
    format.frameRate = 25.0;
    format.pixelFormat = kPixelFormatRgb32;
    source.SetFormat(format);
    source.Start();
    // One buffer serves all iterations, so setting up the buffer object is not part of the time.
    CSampleBuffer buffer;
    for (auto _ : state) {
        // At 25 fps one frame lasts 1 / 25 = 0.04 s. The times stay the same on each pass because
        // only the copy matters here.
        source.FillBuffer(&buffer, HdFrame().data(), kFrameBytes, 0.0, 0.04);
        benchmark::DoNotOptimize(buffer.Data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
}
BENCHMARK(BM_DeliverBottomUpHdFrame);

// 1800 pictures, and as many sound chunks in the direct export: 1800 * 1470 / 44100 is again 60 s,
// so both tracks end together.
constexpr int kFrames = 60 * 30;
constexpr int kAudioChunk = 1470;  // one video frame's worth of samples

VideoFormat BenchVideo()
{
    VideoFormat video;
    video.width = 640;
    video.height = 480;
    video.frameRate = 30.0;
    video.pixelFormat = kPixelFormatRgb32;
    return video;
}

AudioFormat BenchAudio()
{
    AudioFormat audio;
    audio.sampleRate = 44100;
    audio.channels = 2;
    audio.bitsPerSample = 16;
    return audio;
}

// Mean seconds per export, kept here because a benchmark cannot read another's results. Each stays
// 0 until its benchmark finishes without being skipped.
double engineSeconds = 0.0;
double directSeconds = 0.0;

// 60 s of 640x480 at 30 fps with 44.1 kHz stereo, through the engine into the exporter.
void BM_EngineExport60s(benchmark::State& state)
{
    const std::vector<uint8_t> frame(640 * 480 * 4, 0x80);
    const std::vector<uint8_t> pcm(kAudioChunk * 4, 0x10);
    const std::string path = ScratchPath("engine-bench.3gp");
    CQuickTimeStartup startup;
    double total = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        CQuickTimeExportEngine engine;
        CFinishCounter observer;
        engine.Attach(&observer);
        engine.SetExporterSubtype(kMovieExport3gppSubType);
        engine.SetOutputPath(path.c_str());
        engine.SetVideoFormat(BenchVideo());
        engine.SetAudioFormat(BenchAudio());
        if (!engine.OpenRun()) {
            state.SkipWithError("no export run");
            return;
        }
        FeedAndFinish(engine, observer, kFrames, [&](int) -> const std::vector<uint8_t>& { return frame; }, pcm);
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    engineSeconds = total / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(kFrames * state.iterations(), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_EngineExport60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// The same content handed to the exporter straight from procedures on the calling thread:
// no queue, no copy. The properties are answered by the engine's own data sources, so
// the exporter codes the same way; only the samples bypass them.
struct DirectTrack {
    // Not owned. The property callbacks cast it down unchecked, so its real class must match the
    // callback registered with this track.
    CQuickTimeDataSource* properties;
    const std::vector<uint8_t>* bytes;
    Handle description;
    int32_t samples;  // per answer: 1 frame, or kAudioChunk sound frames
    // Length of one whole answer in the track's own time scale: one picture, or 1470 ticks of
    // 1/44100 s for sound.
    TimeValue duration;
    // Answers given so far; it serves as both the clock and the end test in DirectData, so each
    // export needs a fresh track.
    int answered = 0;
};

OSErr QTAPI DirectVideoProperty(void* refCon, int32_t, OSType property, void* value)
{
    auto* track = static_cast<DirectTrack*>(refCon);
    return static_cast<CQuickTimeVideoExport2*>(track->properties)->AnswerProperty(property, value);
}

OSErr QTAPI DirectAudioProperty(void* refCon, int32_t, OSType property, void* value)
{
    auto* track = static_cast<DirectTrack*>(refCon);
    return static_cast<CQuickTimeAudioExport2*>(track->properties)->AnswerProperty(property, value);
}

// Serves both tracks, telling them apart by samples: 1 means video, anything else sound.
OSErr QTAPI DirectData(void* refCon, MovieExportGetDataParams* params)
{
    auto* track = static_cast<DirectTrack*>(refCon);
    // eofErr ends this track, after exactly kFrames answers.
    if (track->answered == kFrames)
        return eofErr;
    // Sound answer 2 starts at 2 * 1470 = 2940 ticks, 2940 / 44100 = 0.0667 s, the same moment as
    // picture 2 at 30 fps.
    params->actualTime = track->answered * track->duration;
    // Passes the address of the shared bytes, so the vector must outlive the export and stay
    // unchanged during it.
    params->dataPtr = reinterpret_cast<Ptr>(const_cast<uint8_t*>(track->bytes->data()));
    params->dataSize = static_cast<int32_t>(track->bytes->size());
    params->desc = reinterpret_cast<SampleDescriptionHandle>(track->description);
    params->descType = track->samples == 1 ? VideoMediaType : SoundMediaType;
    // The seed stays constant because the description never changes between answers.
    params->descSeed = 1;
    params->actualSampleCount = track->samples;
    // A picture lasts the whole answer, while each sound frame lasts one tick, so 1470 of them add
    // up to the duration.
    params->durationPerSample = track->samples == 1 ? track->duration : 1;
    params->sampleFlags = 0;
    ++track->answered;
    return noErr;
}

void BM_DirectExport60s(benchmark::State& state)
{
    const CQuickTimeLibrary& qt = *CQuickTimeLibrary::Get();
    const std::vector<uint8_t> frame(640 * 480 * 4, 0x80);
    const std::vector<uint8_t> pcm(kAudioChunk * 4, 0x10);
    const std::string path = ScratchPath("direct-bench.3gp");
    CQuickTimeStartup startup;
    double total = 0.0;
    for (auto _ : state) {
        const auto begin = std::chrono::steady_clock::now();
        ComponentDescription wanted = {MovieExportType, kMovieExport3gppSubType, 0, canMovieExportFromProcedures,
                                       canMovieExportFromProcedures};
        MovieExportComponent exporter = qt.OpenComponent(qt.FindNextComponent(nullptr, &wanted));
        CQuickTimeVideoExport2 videoProperties(qt);
        CQuickTimeAudioExport2 audioProperties(qt);
        videoProperties.Bind(exporter, true);
        audioProperties.Bind(exporter, true);
        videoProperties.SetFormat(BenchVideo());
        audioProperties.SetFormat(BenchAudio());
        videoProperties.Start();
        audioProperties.Start();

        Handle image = qt.NewHandleClear(CQuickTimeVideoExport2::kImageDescriptionSize);
        auto* description = reinterpret_cast<ImageDescription*>(*image);
        description->idSize = CQuickTimeVideoExport2::kImageDescriptionSize;
        description->cType = k32BGRAPixelFormat;
        description->width = 640;
        description->height = 480;
        description->hRes = description->vRes = 0x00480000;
        description->dataSize = static_cast<int32_t>(frame.size());
        description->frameCount = 1;
        description->depth = 32;
        description->clutID = -1;
        Handle sound = qt.NewHandleClear(CQuickTimeAudioExport2::kSoundDescriptionSize);
        auto* soundDescription = reinterpret_cast<SoundDescription*>(*sound);
        soundDescription->descSize = CQuickTimeAudioExport2::kSoundDescriptionSize;
        soundDescription->dataFormat = k16BitLittleEndianFormat;
        soundDescription->numChannels = 2;
        soundDescription->sampleSize = 16;
        soundDescription->sampleRate = static_cast<UnsignedFixed>(44100u << 16);

        DirectTrack video = {&videoProperties, &frame, image, 1, CQuickTimeVideoExport2::kVideoTimeScale / 30};
        DirectTrack audio = {&audioProperties, &pcm, sound, kAudioChunk, kAudioChunk};
        int32_t id = 0;
        qt.MovieExportAddDataSource(exporter, VideoMediaType, CQuickTimeVideoExport2::kVideoTimeScale, &id,
                                    DirectVideoProperty, DirectData, &video);
        qt.MovieExportAddDataSource(exporter, SoundMediaType, 44100, &id, DirectAudioProperty, DirectData, &audio);
        unsigned char pascalPath[256];
        pascalPath[0] = static_cast<unsigned char>(path.size());
        std::memcpy(pascalPath + 1, path.data(), path.size());
        FSSpec spec = {};
        qt.FSMakeFSSpec(0, 0, pascalPath, &spec);
        AliasHandle alias = nullptr;
        qt.QTNewAlias(&spec, &alias, true);
        ComponentResult result =
            qt.MovieExportFromProceduresToDataRef(exporter, reinterpret_cast<Handle>(alias), rAliasType);
        qt.DisposeHandle(reinterpret_cast<Handle>(alias));
        qt.DisposeHandle(image);
        qt.DisposeHandle(sound);
        qt.CloseComponent(exporter);
        if (result != noErr) {
            state.SkipWithError("the direct export failed");
            return;
        }
        total += std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    }
    directSeconds = total / static_cast<double>(state.iterations());
    state.counters["fps"] = benchmark::Counter(kFrames * state.iterations(), benchmark::Counter::kIsRate);
    std::remove(path.c_str());
}
BENCHMARK(BM_DirectExport60s)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// How fast the engine's export is against the direct one of the same run: 1 is as fast.
void BM_EngineAgainstDirect(benchmark::State& state)
{
    // The loop has no work to time, but the benchmark library expects each benchmark to run its
    // loop.
    for (auto _ : state) {
    }
    // Guards the division when the engine export was filtered out or skipped. With 9 s direct and
    // 10 s through the engine the ratio is 0.9.
    if (engineSeconds > 0.0)
        state.counters["ratio"] = directSeconds / engineSeconds;
}
BENCHMARK(BM_EngineAgainstDirect)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
