// Our AAC-LC encoder beside ffmpeg's own (one thread), on the same 60 s of 44.1 kHz stereo
// at the same bit rates: wall time of the encoding (ffmpeg's includes starting the
// process and reading the raw input), the bit rate of the access units, and the SNR of
// each encoding as ffmpeg decodes it, aligned for each encoder's delay.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qtml/codecs/aac/AacEncoder.h"
#include "tests/qtml/codecs/aac/AacTestSupport.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kChannels = 2;
constexpr double kSeconds = 60.0;
constexpr char kInputName[] = "bench-input.s16";

const std::vector<int16_t>& Input()
{
    static const std::vector<int16_t> pcm = aactest::MakeSignal(aactest::Signal::Song, kRate, kChannels, kSeconds);
    return pcm;
}

const std::string& InputPath()
{
    static const std::string path = [] {
        const std::string raw = ScratchPath(kInputName);
        const std::vector<int16_t>& pcm = Input();
        std::vector<uint8_t> bytes(pcm.size() * 2);
        for (size_t i = 0; i < pcm.size(); ++i) {
            bytes[2 * i] = static_cast<uint8_t>(pcm[i] & 0xFF);
            bytes[2 * i + 1] = static_cast<uint8_t>((pcm[i] >> 8) & 0xFF);
        }
        WriteWholeFile(raw, bytes);
        return raw;
    }();
    return path;
}

// The decoder's delay is not known for ffmpeg's stream: take the shift that fits best.
size_t BestDelay(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded)
{
    size_t best = 0;
    double bestError = -1.0;
    const size_t from = kRate * 5;
    for (size_t delay = 0; delay < 4096; ++delay) {
        double error = 0.0;
        for (size_t i = from; i < from + 8192; ++i) {
            const double d = double(source[i * kChannels]) - decoded[(i + delay) * kChannels];
            error += d * d;
        }
        if (bestError < 0.0 || error < bestError) {
            bestError = error;
            best = delay;
        }
    }
    return best;
}

// Payload bytes of an ADTS stream, headers left out.
size_t AdtsPayload(const std::vector<uint8_t>& stream, size_t& frames)
{
    size_t payload = 0;
    frames = 0;
    for (size_t at = 0; at + 7 <= stream.size();) {
        const size_t length = ((stream[at + 3] & 3u) << 11) | (size_t{stream[at + 4]} << 3) | (stream[at + 5] >> 5);
        const size_t header = (stream[at + 1] & 1) ? 7 : 9;
        if (length < header)
            break;
        payload += length - header;
        ++frames;
        at += length;
    }
    return payload;
}

void Report(benchmark::State& state, const std::string& path, size_t payloadBytes)
{
    const std::string complaints = DecodeComplaints(path);
    const std::vector<int16_t> decoded = DecodedSamples(path);
    if (!complaints.empty() || decoded.size() < Input().size() + 1024 * kChannels) {
        state.SkipWithError(("decoding failed: " + complaints).c_str());
        return;
    }
    const size_t delay = BestDelay(Input(), decoded);
    state.counters["snr_db"] = aactest::SnrDb(Input(), decoded, kChannels, delay, 0);
    state.counters["delay"] = double(delay);
    state.counters["kbps"] = payloadBytes * 8.0 / kSeconds / 1000.0;
    state.counters["x_realtime"] = benchmark::Counter(kSeconds * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_OurEncoder(benchmark::State& state)
{
    AacSettings settings;
    settings.inputRate = kRate;
    settings.inputChannels = kChannels;
    settings.bitRate = static_cast<uint32_t>(state.range(0));
    aactest::Encoded encoded;
    Input();
    for (auto _ : state) {
        if (!aactest::Encode(settings, Input(), encoded)) {
            state.SkipWithError("encoder refused");
            return;
        }
        benchmark::DoNotOptimize(encoded.units.data());
    }
    const std::string path = ScratchPath("bench-ours.aac");
    WriteWholeFile(path, aactest::Adts(encoded));
    Report(state, path, encoded.Bytes());
    std::remove(path.c_str());
}

void BM_FfmpegEncoder(benchmark::State& state)
{
    const std::string path = ScratchPath("bench-ffmpeg.aac");
    // The input file is written before the clock starts.
    const std::string command = "ffmpeg -nostdin -v error -y -threads 1 -f s16le -ar 44100 -ac 2 -i " +
                                ShellQuoted(InputPath()) + " -c:a aac -b:a " + std::to_string(state.range(0)) +
                                " -f adts " + ShellQuoted(path);
    for (auto _ : state) {
        if (RunCommand(command).exitCode != 0) {
            state.SkipWithError("ffmpeg failed");
            return;
        }
    }
    size_t frames = 0;
    Report(state, path, AdtsPayload(ReadWholeFile(path), frames));
    std::remove(path.c_str());
}

}  // namespace

// Side by side per bit rate: ours, then ffmpeg's.
BENCHMARK(BM_OurEncoder)->Arg(64000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegEncoder)->Arg(64000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OurEncoder)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegEncoder)->Arg(96000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_OurEncoder)->Arg(128000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_FfmpegEncoder)->Arg(128000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The raw input ffmpeg reads, if a benchmark wrote it.
    std::remove(ScratchPath(kInputName).c_str());
    return 0;
}
