// Whole export runs through the engine from capture layouts against the RGB32 route of
// the same pictures, in the same run: 20 s of 640x480 at 30 fps with 44.1 kHz stereo,
// fed by two producer threads as fast as the exporter takes the samples, coded with the
// exporter's defaults (H.263 at QCIF, scaled down; AAC) and at the source's size. I420
// and NV12 go to the coder as planes, RGB32 through the RGB conversion; the routes take
// turns, and the ratios of their median times are printed at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/support/ProducerRun.h"
#include "engine/PixelFormat.h"
#include "engine/QuickTimeExportEngine.h"
#include "engine/QuickTimeStartup.h"
#include "tests/engine/FinishCounter.h"
#include "tests/qtml/codecs/h263/TestPattern.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/SettingsAtoms.h"

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kFrames = 20 * 30;
constexpr int kDistinctFrames = 30;
constexpr int kAudioChunk = 1470;  // one video frame's worth of samples

uint8_t Clamp(double value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : std::lround(value)));
}

// The pattern's frames as bottom-up BGRA (as capture filters deliver RGB32), and as the
// 4:2:0 layouts converted from them with BT.601's formulas.
struct CFrames {
    std::vector<std::vector<uint8_t>> rgb32, i420, nv12;

    CFrames()
    {
        const CTestPattern pattern(kWidth, kHeight);
        const size_t luma = static_cast<size_t>(kWidth) * kHeight;
        for (int index = 0; index < kDistinctFrames; ++index) {
            const std::vector<uint8_t> bgra = pattern.Frame(index);
            std::vector<uint8_t> bottomUp(bgra.size());
            for (int y = 0; y < kHeight; ++y)
                std::copy_n(&bgra[static_cast<size_t>(y) * kWidth * 4], kWidth * 4,
                            &bottomUp[static_cast<size_t>(kHeight - 1 - y) * kWidth * 4]);
            rgb32.push_back(bottomUp);
            std::vector<uint8_t> planar(luma * 3 / 2), paired(luma * 3 / 2);
            for (int y = 0; y < kHeight; ++y) {
                for (int x = 0; x < kWidth; ++x) {
                    const uint8_t* p = &bgra[(static_cast<size_t>(y) * kWidth + x) * 4];
                    planar[static_cast<size_t>(y) * kWidth + x] =
                        Clamp(16 + (65.481 * p[2] + 128.553 * p[1] + 24.966 * p[0]) / 255);
                }
            }
            for (int y = 0; y < kHeight / 2; ++y) {
                for (int x = 0; x < kWidth / 2; ++x) {
                    double b = 0, g = 0, r = 0;
                    for (int dy = 0; dy < 2; ++dy) {
                        for (int dx = 0; dx < 2; ++dx) {
                            const uint8_t* p = &bgra[(static_cast<size_t>(2 * y + dy) * kWidth + 2 * x + dx) * 4];
                            b += p[0] / 4.0;
                            g += p[1] / 4.0;
                            r += p[2] / 4.0;
                        }
                    }
                    const uint8_t cb = Clamp(128 + (-37.797 * r - 74.203 * g + 112 * b) / 255);
                    const uint8_t cr = Clamp(128 + (112 * r - 93.786 * g - 18.214 * b) / 255);
                    const size_t at = static_cast<size_t>(y) * (kWidth / 2) + x;
                    planar[luma + at] = cb;
                    planar[luma + luma / 4 + at] = cr;
                    paired[luma + 2 * at] = cb;
                    paired[luma + 2 * at + 1] = cr;
                }
            }
            std::copy_n(planar.begin(), luma, paired.begin());
            i420.push_back(planar);
            nv12.push_back(paired);
        }
    }
};

const CFrames& Frames()
{
    static const CFrames frames;
    return frames;
}

// Exporter settings of H.263 at the source's size and rate, the rest as the defaults.
std::vector<uint8_t> SourceSizeSettings()
{
    std::vector<uint8_t> spatial = {'h', '2', '6', '3'};
    PutBig(spatial, 0, 4);
    PutBig(spatial, 24, 2);
    PutBig(spatial, 512, 4);
    std::vector<uint8_t> temporal;
    PutBig(temporal, 0, 4);
    PutBig(temporal, 0, 4);
    PutBig(temporal, 30, 4);
    std::vector<uint8_t> leaves = QtAtom("sptl", spatial, 0);
    for (const std::vector<uint8_t>& leaf : {QtAtom("tprl", temporal, 0), QtAtom("fsiz", std::vector<uint8_t>(4, 0), 0)})
        leaves.insert(leaves.end(), leaf.begin(), leaf.end());
    return QtSettingsBlock(QtAtom("vide", leaves, 3), 1);
}

struct CRoute {
    const char* name;
    int32_t code;
    bool sourceSize;
};

const CRoute kRoutes[] = {
    {"RGB32 QCIF", kPixelFormatRgb32, false},   {"I420 QCIF", kPixelFormatIyuv, false},
    {"NV12 QCIF", kPixelFormatNv12, false},     {"RGB32 640x480", kPixelFormatRgb32, true},
    {"I420 640x480", kPixelFormatIyuv, true},   {"NV12 640x480", kPixelFormatNv12, true},
};

// Seconds of each route's runs, one run of every route per round.
std::map<std::string, std::vector<double>> seconds;

// One export run; false when it could not open.
bool ExportOnce(const CRoute& route, double& elapsed)
{
    const std::vector<std::vector<uint8_t>>& frames = route.code == kPixelFormatIyuv
                                                          ? Frames().i420
                                                          : (route.code == kPixelFormatNv12 ? Frames().nv12 : Frames().rgb32);
    const std::vector<uint8_t> pcm(kAudioChunk * 4, 0x10);
    const std::string path = ScratchPath("capture-bench.3gp");
    const std::vector<uint8_t> settings = SourceSizeSettings();
    const auto begin = std::chrono::steady_clock::now();
    CQuickTimeExportEngine engine;
    CFinishCounter observer;
    engine.Attach(&observer);
    engine.SetExporterSubtype(kMovieExport3gppSubType);
    engine.SetOutputPath(path.c_str());
    if (route.sourceSize)
        engine.SetExporterSettings(settings.data(), static_cast<uint32_t>(settings.size()));
    VideoFormat video;
    video.width = kWidth;
    video.height = kHeight;
    video.frameRate = 30.0;
    video.topDown = route.code != kPixelFormatRgb32;
    video.pixelFormat = route.code;
    AudioFormat audio;
    audio.sampleRate = 44100;
    audio.channels = 2;
    audio.bitsPerSample = 16;
    engine.SetVideoFormat(video);
    engine.SetAudioFormat(audio);
    if (!engine.OpenRun())
        return false;
    FeedAndFinish(
        engine, observer, kFrames, [&](int n) -> const std::vector<uint8_t>& { return frames[n % kDistinctFrames]; },
        pcm);
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    std::remove(path.c_str());
    return true;
}

// Every route once per round, in turn, so that a busy moment of the machine falls on
// all of them alike.
void BM_CaptureExportRounds(benchmark::State& state)
{
    CQuickTimeStartup startup;
    Frames();
    for (auto _ : state) {
        for (const CRoute& route : kRoutes) {
            double elapsed = 0.0;
            if (!ExportOnce(route, elapsed)) {
                state.SkipWithError("no export run");
                return;
            }
            seconds[route.name].push_back(elapsed);
        }
    }
}
BENCHMARK(BM_CaptureExportRounds)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (const char* size : {" QCIF", " 640x480"}) {
        const double rgb = Median(seconds[std::string("RGB32") + size]);
        for (const char* layout : {"I420", "NV12"}) {
            const double direct = Median(seconds[std::string(layout) + size]);
            if (rgb > 0 && direct > 0)
                std::printf("%s%s export: %.2f times the speed of the RGB32 route (median of %zu rounds)\n", layout,
                            size, rgb / direct, seconds[std::string(layout) + size].size());
        }
    }
    return 0;
}
