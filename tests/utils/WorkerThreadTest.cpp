/*
 * Checks a thread object that passes its argument to an overridable body and reports whether that
 * body is still running. A body held at a gate lets the tests look at the running state without
 * racing against its end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "utils/WorkerThread.h"

namespace {

// Stores its argument, then polls until release is set. Both fields are atomic because the test
// and the thread use them at the same time.
class CGatedThread : public CWorkerThread {
public:
    std::atomic<bool> release{false};
    std::atomic<void*> seen{nullptr};

protected:
    void ExecuteSelf(void* argument) override
    {
        seen = argument;
        while (!release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

// Gives up after 5000 waits of at least 1 ms, so a flag that never clears fails the test instead
// of hanging it.
bool WaitUntilStopped(const CWorkerThread& thread)
{
    for (int i = 0; i < 5000 && thread.IsRunning(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return !thread.IsRunning();
}

}  // namespace

TEST(WorkerThread, RunningFromStartUntilTheBodyReturns)
{
    CGatedThread thread;
    int argument = 0;
    EXPECT_FALSE(thread.IsRunning());
    EXPECT_EQ(thread.Start(&argument), 1u) << "ResumeThread answers the previous suspend count";
    EXPECT_TRUE(thread.IsRunning());
    thread.release = true;
    ASSERT_TRUE(WaitUntilStopped(thread));
    EXPECT_EQ(thread.seen, &argument);
}

TEST(WorkerThread, ABodyThatReturnsAtOnceClearsTheFlag)
{
    CWorkerThread thread;
    thread.Start(nullptr);
    EXPECT_TRUE(WaitUntilStopped(thread));
}

TEST(WorkerThread, StartsAgainAfterARun)
{
    CGatedThread thread;
    // The gate stays open for all runs, so each body ends right after storing its argument.
    // Waiting inside the loop also keeps run alive while the thread holds its address.
    thread.release = true;
    for (int run = 0; run < 3; ++run) {
        thread.Start(&run);
        ASSERT_TRUE(WaitUntilStopped(thread));
    }
}
