// The uncompressed codec's step for one 32-bit frame, CIF and full HD: the frame's
// pixels turned into 'raw ' A, R, G, B in the room a writer hands out, beside a plain
// memcpy of the same bytes into the same room. The ratio is what storing a frame costs
// over moving it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "qtml/codecs/RawVideoEncoder.h"

namespace {

// The same room for every frame, as a pending chunk's recycled buffer is.
class CFrameRoom : public ISampleWriter {
public:
    uint8_t* Reserve(uint32_t size) override
    {
        m_bytes.resize(size);
        return m_bytes.data();
    }
    bool Commit(uint32_t, uint32_t, uint32_t, bool) override { return true; }

private:
    std::vector<uint8_t> m_bytes;
};

std::vector<uint8_t> Frame(size_t bytes)
{
    std::vector<uint8_t> frame(bytes);
    uint32_t state = 12345;
    for (uint8_t& b : frame) {
        state = state * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(state >> 24);
    }
    return frame;
}

// Seconds per frame of each, by frame size (0: CIF, 1: full HD).
double g_memcpySeconds[2] = {};
double g_rawSeconds[2] = {};

int16_t Width(int size) { return size == 0 ? 352 : 1920; }
int16_t Height(int size) { return size == 0 ? 288 : 1080; }

// Times the step once a frame; answers the fastest frame's seconds.
template <class Step>
double FastestFrame(benchmark::State& state, Step step)
{
    double best = 1e9;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        step();
        benchmark::ClobberMemory();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(seconds);
        best = seconds < best ? seconds : best;
    }
    return best;
}

void BM_MemcpyFrame(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const size_t bytes = static_cast<size_t>(Width(size)) * Height(size) * 4;
    const std::vector<uint8_t> frame = Frame(bytes);
    CFrameRoom room;
    g_memcpySeconds[size] =
        FastestFrame(state, [&] { std::memcpy(room.Reserve(static_cast<uint32_t>(bytes)), frame.data(), bytes); });
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

void BM_RawEncodeFrame(benchmark::State& state)
{
    const int size = static_cast<int>(state.range(0));
    const int16_t width = Width(size);
    const int16_t height = Height(size);
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    const std::vector<uint8_t> frame = Frame(bytes);
    CVideoEncoderConfig config{width, height, width, height, kRawCodecType, 32, 512, 0, 25 << 16, 0, 0, 90000};
    CRawVideoEncoder encoder(config);
    const CVideoFrame pixels = CVideoFrame::Packed(VideoFrameFormat::kBgra32, width, height, frame.data(), width * 4);
    CFrameRoom room;
    g_rawSeconds[size] = FastestFrame(state, [&] {
        if (!encoder.EncodeFrame(pixels, room))
            state.SkipWithError("the frame was not stored");
    });
    state.SetBytesProcessed(static_cast<int64_t>(bytes) * state.iterations());
}

// The fastest frame of each against the other's.
void BM_Ratio(benchmark::State& state)
{
    for (auto _ : state) {
    }
    for (int size = 0; size < 2; ++size) {
        if (g_memcpySeconds[size] > 0 && g_rawSeconds[size] > 0)
            state.counters[size == 0 ? "raw_over_memcpy_cif" : "raw_over_memcpy_hd"] =
                g_rawSeconds[size] / g_memcpySeconds[size];
    }
}

}  // namespace

// Argument: 0 for CIF, 1 for full HD.
BENCHMARK(BM_MemcpyFrame)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_RawEncodeFrame)->Arg(0)->Arg(1)->UseManualTime();
BENCHMARK(BM_Ratio)->Iterations(1);

BENCHMARK_MAIN();
