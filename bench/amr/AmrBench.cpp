// The AMR-NB and AMR-WB encoders on 60 s of speech-like sound at their rates, at each
// mode: how many times faster than real time they code. (ffmpeg here has no AMR encoder
// to compare with.)
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "qtml/codecs/amr/AmrNbEncoder.h"
#include "qtml/codecs/amr/AmrWbEncoder.h"

namespace {

constexpr double kSeconds = 60.0;

// A buzz at a pitch that wanders, with twenty harmonics, at rate.
std::vector<int16_t> Input(uint32_t rate)
{
    const size_t count = static_cast<size_t>(kSeconds * rate);
    std::vector<int16_t> samples(count);
    double phase = 0.0;
    for (size_t i = 0; i < count; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2.0 * 3.14159265358979323846 * (140.0 + 40.0 * std::sin(2.0 * t)) / rate;
        double value = 0.0;
        for (int h = 1; h <= 20; ++h)
            value += 0.25 / h * std::sin(h * phase);
        samples[i] = static_cast<int16_t>(std::lround(32767.0 * value * (0.6 + 0.4 * std::sin(3.0 * t))));
    }
    return samples;
}

template <class TEncoder>
void BM_Encode(benchmark::State& state)
{
    static const std::vector<int16_t> pcm = Input(TEncoder::kSampleRate);
    const uint32_t bitRate = TEncoder::BitRateOf(static_cast<int>(state.range(0)));
    uint8_t frame[TEncoder::kLargestFrameBytes];
    size_t bytes = 0;
    for (auto _ : state) {
        TEncoder encoder;
        if (!encoder.Open(bitRate)) {
            state.SkipWithError("the encoder did not open");
            return;
        }
        bytes = 0;
        for (size_t at = 0; at + TEncoder::kFrameSamples <= pcm.size(); at += TEncoder::kFrameSamples)
            bytes += encoder.Encode(pcm.data() + at, frame);
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["bit_rate"] = static_cast<double>(bytes) * 8 / kSeconds;
    state.counters["times_real_time"] =
        benchmark::Counter(kSeconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Encode, CAmrNbEncoder)->DenseRange(0, CAmrNbEncoder::kModes - 1)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Encode, CAmrWbEncoder)->DenseRange(0, CAmrWbEncoder::kModes - 1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
