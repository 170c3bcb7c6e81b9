// A step that could hang, run under a limit that ends the test process: nothing else
// could stop a step that never returns, and a hung test would only time out.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>
#include <utility>

template <class Step>
void WithinSeconds(int seconds, const char* what, Step step)
{
    std::packaged_task<void()> task(step);
    std::future<void> done = task.get_future();
    std::thread runner(std::move(task));
    if (done.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
        std::fprintf(stderr, "FAILED: %s did not end within %d s\n", what, seconds);
        std::fflush(stderr);
        std::_Exit(1);
    }
    runner.join();
}
