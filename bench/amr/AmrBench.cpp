// The AMR-NB encoder on 60 s of 8 kHz speech-like sound, at each mode: how many times
// faster than real time it codes. (ffmpeg here has no AMR encoder to compare with.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qtml/codecs/amr/AmrNbEncoder.h"

namespace {

constexpr double kSeconds = 60.0;

// A buzz at a pitch that wanders, with harmonics through the telephone band.
const std::vector<int16_t>& Input()
{
    static const std::vector<int16_t> pcm = [] {
        const size_t count = static_cast<size_t>(kSeconds * CAmrNbEncoder::kSampleRate);
        std::vector<int16_t> samples(count);
        double phase = 0.0;
        for (size_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(i) / CAmrNbEncoder::kSampleRate;
            phase += 2.0 * 3.14159265358979323846 * (140.0 + 40.0 * std::sin(2.0 * t)) / CAmrNbEncoder::kSampleRate;
            double value = 0.0;
            for (int h = 1; h <= 20; ++h)
                value += 0.25 / h * std::sin(h * phase);
            samples[i] = static_cast<int16_t>(std::lround(32767.0 * value * (0.6 + 0.4 * std::sin(3.0 * t))));
        }
        return samples;
    }();
    return pcm;
}

void BM_AmrNbEncode(benchmark::State& state)
{
    const std::vector<int16_t>& pcm = Input();
    const uint32_t bitRate = CAmrNbEncoder::BitRateOf(static_cast<int>(state.range(0)));
    uint8_t frame[CAmrNbEncoder::kLargestFrameBytes];
    size_t bytes = 0;
    for (auto _ : state) {
        CAmrNbEncoder encoder;
        if (!encoder.Open(bitRate)) {
            state.SkipWithError("the encoder did not open");
            return;
        }
        bytes = 0;
        for (size_t at = 0; at + CAmrNbEncoder::kFrameSamples <= pcm.size(); at += CAmrNbEncoder::kFrameSamples)
            bytes += encoder.Encode(pcm.data() + at, frame);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bit_rate"] = static_cast<double>(bytes) * 8 / kSeconds;
    state.counters["times_real_time"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BM_AmrNbEncode)->DenseRange(0, CAmrNbEncoder::kModes - 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
