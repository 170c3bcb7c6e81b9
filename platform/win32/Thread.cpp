// Threads start suspended when asked to, as the worker thread relies on, and run
// detached: completion is observed through the thread's own state, or by waiting on its
// handle, which is signalled once the thread's function has returned.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/win32/HandleObject.h"

namespace {

// Runs thread functions on detached std::threads. CreateThread makes one state held by both the
// new thread and its ThreadHandle, so either may go first without harming the other. The thread
// waits until suspendCount is 0, runs the function, stores the exit code, then sets finished and
// notifies ended.
struct ThreadState {
    std::mutex mutex;
    std::condition_variable resumed;
    std::condition_variable ended;
    DWORD suspendCount = 0;
    std::atomic<bool> finished{false};
    std::atomic<DWORD> exitCode{0};
};

class ThreadHandle : public win32::HandleObject {
public:
    explicit ThreadHandle(std::shared_ptr<ThreadState> state) : state(std::move(state)) {}
    DWORD Wait(DWORD milliseconds) override
    {
        std::unique_lock<std::mutex> lock(state->mutex);
        auto hasEnded = [&] { return state->finished.load(); };
        // finished is not cleared again, so once the thread has ended every further wait succeeds
        // at once.
        if (milliseconds == INFINITE)
            state->ended.wait(lock, hasEnded);
        else if (!state->ended.wait_for(lock, std::chrono::milliseconds(milliseconds), hasEnded))
            return WAIT_TIMEOUT;
        return WAIT_OBJECT_0;
    }
    std::shared_ptr<ThreadState> state;
};

std::atomic<DWORD> nextThreadId{1};

// Reported in place of an exit code while the thread runs; a function that itself returns 259
// looks unfinished to GetExitCodeThread.
constexpr DWORD kStillActive = 259;

}  // namespace

HANDLE CreateThread(LPSECURITY_ATTRIBUTES, size_t, LPTHREAD_START_ROUTINE start, LPVOID parameter, DWORD flags,
                    LPDWORD threadId)
{
    auto state = std::make_shared<ThreadState>();
    state->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    // The lambda holds its own reference to the state, but parameter is a bare pointer: what it
    // points at must outlive its use in start.
    std::thread([state, start, parameter] {
        {
            std::unique_lock<std::mutex> lock(state->mutex);
            // Testing the count covers a ResumeThread that came before this thread began to wait.
            state->resumed.wait(lock, [&] { return state->suspendCount == 0; });
        }
        // Stored before finished is set, so whoever sees finished as true reads the final code.
        state->exitCode = start(parameter);
        {
            // finished is atomic, yet the lock is needed: without it the change could fall between
            // a waiter's test and its sleep, and the wakeup would be lost.
            std::lock_guard<std::mutex> guard(state->mutex);
            state->finished = true;
        }
        state->ended.notify_all();
    }).detach();
    if (threadId != nullptr)
        *threadId = nextThreadId++;
    return static_cast<win32::HandleObject*>(new ThreadHandle(std::move(state)));
}

// Returns the count from before the call: 1 when this call releases the thread, 0 when it was
// already running. Stopping at 0 keeps the unsigned count from wrapping.
DWORD ResumeThread(HANDLE thread)
{
    ThreadHandle* handle = win32::HandleAs<ThreadHandle>(thread);
    if (handle == nullptr) {
        win32::SetError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    ThreadState& state = *handle->state;
    DWORD previous;
    {
        std::lock_guard<std::mutex> guard(state.mutex);
        previous = state.suspendCount;
        if (state.suspendCount > 0)
            --state.suspendCount;
    }
    state.resumed.notify_all();
    return previous;
}

BOOL GetExitCodeThread(HANDLE thread, LPDWORD exitCode)
{
    ThreadHandle* handle = win32::HandleAs<ThreadHandle>(thread);
    if (handle == nullptr || exitCode == nullptr) {
        win32::SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = handle->state->finished ? handle->state->exitCode.load() : kStillActive;
    return TRUE;
}

void Sleep(DWORD milliseconds)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}
