#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "engine/SampleQueue.h"

namespace {

using Clock = std::chrono::steady_clock;

long MillisecondsSince(Clock::time_point begin)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - begin).count());
}

// The byte is a local of this call, so the tests that read it back later also rely on Put copying
// it.
bool PutByte(CSampleQueue& queue, char value, double start = 0.0)
{
    return queue.Put(&value, 1, start, start + 0.04);
}

// Needs a Get that succeeded before it, since it reads the current buffer unchecked.
char CurrentByte(const CSampleQueue& queue)
{
    return static_cast<char>(*queue.CurrentBuffer()->Data());
}

}  // namespace

TEST(SampleQueue, RefusesBeforeStartAndAfterStop)
{
    CSampleQueue queue;
    EXPECT_FALSE(queue.IsActive());
    EXPECT_FALSE(PutByte(queue, 1));
    EXPECT_TRUE(queue.Start());
    EXPECT_TRUE(PutByte(queue, 1));
    EXPECT_TRUE(queue.Get(0));
    EXPECT_EQ(CurrentByte(queue), 1);
    queue.Stop();
    EXPECT_FALSE(queue.IsActive());
    EXPECT_FALSE(PutByte(queue, 2));
}

TEST(SampleQueue, StoresBytesAndTimes)
{
    CSampleQueue queue;
    queue.Start();
    const char bytes[] = "frame";
    // The size is 6: the five letters and the closing zero.
    ASSERT_TRUE(queue.Put(bytes, sizeof bytes, 1.0, 1.04));
    ASSERT_TRUE(queue.Get(0));
    CSampleBuffer* buffer = queue.CurrentBuffer();
    EXPECT_EQ(buffer->Size(), sizeof bytes);
    EXPECT_EQ(std::memcmp(buffer->Data(), bytes, sizeof bytes), 0);
    EXPECT_DOUBLE_EQ(buffer->Start(), 1.0);
    EXPECT_NEAR(buffer->Duration(), 0.04, 1e-12);
}

TEST(SampleQueue, GetWaitsInSlicesUpToItsLimit)
{
    struct Case {
        DWORD limit;
        long atLeast;
        long atMost;
    } cases[] = {
        {0, 100, 700},      // one slice
        {300, 300, 1200},   // at most three slices: 150, 300, then 450 > 300
    };
    for (const Case& c : cases) {
        CSampleQueue queue;
        queue.Start();
        auto begin = Clock::now();
        // Nothing is ever put, so the wait runs to its limit. Even a limit of 0 waits one slice;
        // the lower bound of 100 leaves room below the 150 ms.
        EXPECT_FALSE(queue.Get(c.limit));
        long elapsed = MillisecondsSince(begin);
        EXPECT_GE(elapsed, c.atLeast) << "limit " << c.limit;
        EXPECT_LE(elapsed, c.atMost) << "limit " << c.limit;
    }
}

TEST(SampleQueue, DrainsAfterEndOfInputThenAnswersAtOnce)
{
    CSampleQueue queue;
    queue.Start();
    for (char i = 1; i <= 3; ++i)
        ASSERT_TRUE(PutByte(queue, i));
    queue.EndOfInput();
    EXPECT_FALSE(PutByte(queue, 4));
    for (char i = 1; i <= 3; ++i) {
        ASSERT_TRUE(queue.Get(40000));
        EXPECT_EQ(CurrentByte(queue), i) << "oldest first";
    }
    auto begin = Clock::now();
    // Ended and empty, no more can come, so the answer must not wait even one slice of the 40
    // seconds allowed.
    EXPECT_FALSE(queue.Get(40000));
    EXPECT_LT(MillisecondsSince(begin), 100);
}

TEST(SampleQueue, RecyclesTheLastBufferHandedOut)
{
    CSampleQueue queue;
    queue.Start();
    PutByte(queue, 1);
    PutByte(queue, 2);
    ASSERT_TRUE(queue.Get(0));
    CSampleBuffer* first = queue.CurrentBuffer();
    ASSERT_TRUE(queue.Get(0));
    // The second Get made buffer 2 current and sent the first to the free list. The next Put takes
    // it from there, so the count falls back to 0 and the third Get hands out the same buffer with
    // new content.
    EXPECT_EQ(queue.FreeCount(), 1);
    ASSERT_TRUE(PutByte(queue, 3));
    EXPECT_EQ(queue.FreeCount(), 0);
    ASSERT_TRUE(queue.Get(0));
    EXPECT_EQ(queue.CurrentBuffer(), first) << "the freed buffer is reused";
    EXPECT_EQ(CurrentByte(queue), 3);
}

// A producer runs kThrottleDepth buffers ahead freely, so producer and consumer rarely
// wait for each other; beyond that it is held back for at most 200 ms.
TEST(SampleQueue, HoldsBackAProducerThatRunsAhead)
{
    CSampleQueue queue;
    queue.Start();
    auto ahead = Clock::now();
    // Runs once more than the depth: with the queue at exactly kThrottleDepth a put still goes
    // straight through. Only the next one, which finds kThrottleDepth + 1 queued, is held back.
    for (int i = 0; i <= CSampleQueue::kThrottleDepth; ++i)
        PutByte(queue, 0);
    EXPECT_LT(MillisecondsSince(ahead), 190) << "not held back while within the depth";
    auto begin = Clock::now();
    // Held back but not refused: after the delay the sample is queued all the same, which makes
    // kThrottleDepth + 2.
    EXPECT_TRUE(PutByte(queue, 0));
    long elapsed = MillisecondsSince(begin);
    EXPECT_GE(elapsed, 190);
    EXPECT_LE(elapsed, 1500);
    EXPECT_EQ(queue.FilledCount(), CSampleQueue::kThrottleDepth + 2);
}

TEST(SampleQueue, AHeldBackProducerGoesOnOnceTheConsumerCatchesUp)
{
    CSampleQueue queue;
    queue.Start();
    for (int i = 0; i <= CSampleQueue::kThrottleDepth; ++i)
        PutByte(queue, 0);
    std::thread consumer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        // Four takes bring the queue from kThrottleDepth + 1 down to kThrottleDepth - 3, which
        // must wake the waiting put early.
        for (int i = 0; i < 4; ++i)
            queue.Get(0);
    });
    auto begin = Clock::now();
    EXPECT_TRUE(PutByte(queue, 0));
    long elapsed = MillisecondsSince(begin);
    consumer.join();
    EXPECT_LT(elapsed, 190) << "not the whole 200 ms";
}

TEST(SampleQueue, PrebufferWaitsForEightBuffersAtMostFourSeconds)
{
    CSampleQueue empty;
    empty.Start();
    auto begin = Clock::now();
    EXPECT_EQ(empty.WaitForPrebuffer(), 0);
    long elapsed = MillisecondsSince(begin);
    EXPECT_GE(elapsed, 3900);
    EXPECT_LE(elapsed, 9000);

    CSampleQueue full;
    full.Start();
    // Queued without content, since only the number of buffers matters to the wait.
    for (int i = 0; i < 8; ++i)
        full.AddFilled(full.GetFreeBuffer());
    begin = Clock::now();
    EXPECT_EQ(full.WaitForPrebuffer(), 8);
    EXPECT_LT(MillisecondsSince(begin), 100);
}

TEST(SampleQueue, ClearDeletesQueuedBuffersButNotTheCurrentOne)
{
    CSampleQueue queue;
    queue.Start();
    PutByte(queue, 1);
    PutByte(queue, 2);
    ASSERT_TRUE(queue.Get(0));
    // One buffer is current and one queued. The current one belongs to the consumer, which may
    // still be reading it, so its byte must outlast the clear.
    queue.Clear();
    EXPECT_EQ(queue.FilledCount(), 0);
    EXPECT_EQ(queue.FreeCount(), 0);
    EXPECT_EQ(CurrentByte(queue), 1);
}

// Puts on one queue signal the event every queue shares; a consumer of another queue
// must still wait out its own limit.
TEST(SampleQueue, PutsOnAnotherQueueDoNotCutAWaitShort)
{
    CSampleQueue video, audio;
    video.Start();
    audio.Start();
    std::atomic<bool> done{false};
    std::thread producer([&] {
        while (!done) {
            PutByte(audio, 0);
            // Takes its own sample straight back, so the queue never fills up and the producer
            // keeps signalling about every 10 ms.
            audio.Get(0);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto begin = Clock::now();
    // Slices of 150 ms first pass 1000 at the seventh, 1050. If each foreign signal counted as a
    // whole slice, the wait would end far too soon.
    bool got = video.Get(1000);
    long elapsed = MillisecondsSince(begin);
    // Must come before the join, or the producer would loop for ever.
    done = true;
    producer.join();
    EXPECT_FALSE(got);
    EXPECT_GE(elapsed, 1000);
}

TEST(SampleQueue, AWaitingConsumerSeesDataFromItsProducer)
{
    CSampleQueue queue;
    queue.Start();
    std::thread producer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        PutByte(queue, 9);
    });
    EXPECT_TRUE(queue.Get(40000));
    producer.join();
    EXPECT_EQ(CurrentByte(queue), 9);
}

// Producer and consumer in lockstep, each sample put while the consumer is about to
// wait for it: a sample that slipped in unsignalled would cost a whole wait slice.
TEST(SampleQueue, HandsOverSamplesInLockstepWithoutWaitingOutSlices)
{
    constexpr int kSamples = 2000;
    CSampleQueue queue;
    queue.Start();
    std::atomic<int> taken{0};
    std::thread producer([&] {
        for (int i = 0; i < kSamples; ++i) {
            // Holds sample i back until the consumer has finished with sample i - 1 and is about
            // to call Get again. At most one sample is queued, so the throttle never comes into
            // play.
            while (taken.load() < i)
                std::this_thread::yield();
            PutByte(queue, static_cast<char>(i));
        }
    });
    // Counted by the takes that lasted a slice, not by the total time, which a busy
    // machine stretches without any sample being missed.
    int received = 0;
    int sliceLongTakes = 0;
    for (int i = 0; i < kSamples; ++i) {
        auto begin = Clock::now();
        if (!queue.Get(40000))
            break;
        sliceLongTakes += MillisecondsSince(begin) >= static_cast<long>(CSampleQueue::kWaitSliceMs);
        // Values wrap after 256 samples; both sides use the same cast, so the comparison still
        // holds.
        received += CurrentByte(queue) == static_cast<char>(i);
        taken = i + 1;
    }
    producer.join();
    EXPECT_EQ(received, kSamples);
    // Two slow takes are put down to scheduling; a lost signal would recur over 2000 samples.
    EXPECT_LE(sliceLongTakes, 2);
}

TEST(SampleQueue, StopReleasesAWaitingConsumer)
{
    CSampleQueue queue;
    queue.Start();
    std::thread consumer([&] { EXPECT_FALSE(queue.Get(40000)); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The consumer has had 50 ms to enter its wait. Returning within a second of a 40 second limit
    // shows that Stop ended it.
    auto begin = Clock::now();
    queue.Stop();
    consumer.join();
    EXPECT_LT(MillisecondsSince(begin), 1000);
    EXPECT_TRUE(queue.Start()) << "a stopped queue starts again";
    EXPECT_TRUE(PutByte(queue, 1));
}

namespace {

// A queue at its cap of buffers, filled without the throttle's delays.
void FillToBufferCap(CSampleQueue& queue, int cap)
{
    for (int i = 0; i < cap; ++i) {
        CSampleBuffer* buffer = queue.GetFreeBuffer();
        char byte = 0;
        buffer->Append(&byte, 1);
        queue.AddFilled(buffer);
    }
}

}  // namespace

// A consumer that stops taking buffers: the producer fills the queue up to its caps, in
// bytes or in buffers, and then waits instead of queueing on without bound.
TEST(SampleQueue, AProducerWaitsAtTheCapsWhileTheConsumerStops)
{
    struct Case {
        const char* name;
        uint64_t maxBytes;
        int maxBuffers;
        uint32_t sampleBytes;
        int fits;
    } cases[] = {
        {"bytes", 1u << 20, 1000, 64u << 10, 16},
        {"buffers", 1u << 30, 12, 1, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleQueue queue(c.maxBytes, c.maxBuffers);
        queue.Start();
        std::vector<char> sample(c.sampleBytes, 7);
        std::atomic<int> queued{0};
        std::thread producer([&] {
            while (queue.Put(sample.data(), c.sampleBytes, 0.0, 0.04))
                ++queued;
        });
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (queued < c.fits && Clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        EXPECT_EQ(queued, c.fits) << "the producer waits at the cap";
        EXPECT_LE(queue.FilledBytes(), c.maxBytes);
        EXPECT_LE(queue.FilledCount(), c.maxBuffers);
        EXPECT_EQ(queue.FreeCount(), 0);
        ASSERT_TRUE(queue.Get(0));
        const auto more = Clock::now() + std::chrono::seconds(5);
        while (queued == c.fits && Clock::now() < more)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(queued, c.fits + 1) << "a buffer taken makes room for one";
        queue.Stop();
        producer.join();
    }
}

// What ends a Put that waits at the cap: a Stop, the end of the input (how a failed run
// lets its producers go), a flush; the sample is then not queued. A consumer that takes a
// buffer lets it queue.
TEST(SampleQueue, StopEndFlushOrATakeReleaseAProducerWaitingAtTheCap)
{
    struct Case {
        const char* name;
        void (*release)(CSampleQueue&);
        bool queued;
    } cases[] = {
        {"Stop", [](CSampleQueue& q) { q.Stop(); }, false},
        {"EndOfInput", [](CSampleQueue& q) { q.EndOfInput(); }, false},
        {"flush", [](CSampleQueue& q) { q.SetFlushing(true); }, false},
        {"Get", [](CSampleQueue& q) { q.Get(0); }, true},
    };
    constexpr int kCap = 16;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSampleQueue queue(1u << 20, kCap);
        queue.Start();
        FillToBufferCap(queue, kCap);
        std::atomic<int> answer{-1};
        std::thread producer([&] { answer = PutByte(queue, 1) ? 1 : 0; });
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        EXPECT_EQ(answer, -1) << "still waiting past the throttle";
        auto begin = Clock::now();
        c.release(queue);
        producer.join();
        EXPECT_LT(MillisecondsSince(begin), 1000);
        EXPECT_EQ(answer, c.queued ? 1 : 0);
    }
}

TEST(SampleQueue, AFlushRefusesSamplesUntilItEnds)
{
    CSampleQueue queue;
    queue.Start();
    ASSERT_TRUE(PutByte(queue, 1));
    queue.SetFlushing(true);
    EXPECT_FALSE(PutByte(queue, 2));
    queue.SetFlushing(false);
    EXPECT_TRUE(PutByte(queue, 3));
    EXPECT_EQ(queue.FilledCount(), 2) << "what was queued stays";
}

// After a burst the free list gives back what steady hand-over does not need, so the
// queue holds at most its caps plus a few buffers.
TEST(SampleQueue, KeepsOnlyAFewFreeBuffers)
{
    CSampleQueue queue;
    queue.Start();
    FillToBufferCap(queue, 100);
    while (queue.Get(0))
        if (queue.FilledCount() == 0)
            break;
    queue.Get(0);
    EXPECT_EQ(queue.FreeCount(), CSampleQueue::kKeptFreeBuffers);
}
