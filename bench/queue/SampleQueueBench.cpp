// Put+Get of full-HD RGB32 frames against a plain memcpy of the same bytes, and the
// hand-off latency from Put to a consumer already waiting in Get.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/SampleQueue.h"

namespace {

constexpr uint32_t kFrameBytes = 1920 * 1080 * 4;

std::vector<uint8_t>& Frame()
{
    static std::vector<uint8_t> frame(kFrameBytes, 0x5A);
    return frame;
}

void BM_Memcpy(benchmark::State& state)
{
    std::vector<uint8_t> target(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(target.data(), Frame().data(), kFrameBytes);
        benchmark::DoNotOptimize(target.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
}
BENCHMARK(BM_Memcpy);

// A queue has two buffers in flight in steady state (the one the consumer holds and the
// one being filled), so its working set matches memcpy into two alternating targets.
void BM_MemcpyTwoTargets(benchmark::State& state)
{
    std::vector<uint8_t> targets[2] = {std::vector<uint8_t>(kFrameBytes), std::vector<uint8_t>(kFrameBytes)};
    int next = 0;
    for (auto _ : state) {
        std::memcpy(targets[next].data(), Frame().data(), kFrameBytes);
        benchmark::DoNotOptimize(targets[next].data());
        benchmark::ClobberMemory();
        next ^= 1;
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
}
BENCHMARK(BM_MemcpyTwoTargets);

void BM_PutGet(benchmark::State& state)
{
    CSampleQueue queue;
    queue.Start();
    double time = 0.0;
    for (auto _ : state) {
        queue.Put(Frame().data(), kFrameBytes, time, time + 0.04);
        queue.Get(0);
        benchmark::DoNotOptimize(queue.CurrentBuffer()->Data());
        time += 0.04;
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kFrameBytes});
    queue.Stop();
}
BENCHMARK(BM_PutGet);

// Each iteration: the consumer is already inside Get when the producer puts a sample;
// the time from Put to the consumer's return is recorded.
void BM_HandOffLatency(benchmark::State& state)
{
    CSampleQueue queue;
    queue.Start();
    std::atomic<int> round{0};
    std::atomic<bool> waiting{false};
    std::atomic<bool> stop{false};
    std::atomic<int64_t> received{0};
    std::thread consumer([&] {
        int seen = 0;
        while (!stop) {
            waiting = true;
            if (queue.Get(1000)) {
                received = std::chrono::steady_clock::now().time_since_epoch().count();
                round = ++seen;
            }
        }
    });
    std::vector<double> latencies;
    uint8_t byte = 1;
    int expected = 0;
    for (auto _ : state) {
        while (!waiting)
            std::this_thread::yield();
        // Give the consumer time to be blocked on the event, not just about to be.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        waiting = false;
        auto sent = std::chrono::steady_clock::now().time_since_epoch().count();
        queue.Put(&byte, 1, 0.0, 0.0);
        ++expected;
        while (round != expected)
            std::this_thread::yield();
        latencies.push_back((received - sent) / 1e6);
        state.SetIterationTime((received - sent) / 1e9);
    }
    stop = true;
    queue.Put(&byte, 1, 0.0, 0.0);
    consumer.join();
    std::sort(latencies.begin(), latencies.end());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p99_ms"] = latencies[latencies.size() * 99 / 100];
}
BENCHMARK(BM_HandOffLatency)->UseManualTime()->Iterations(500);

}  // namespace

BENCHMARK_MAIN();
