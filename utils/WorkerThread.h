// A thread wrapper whose subclass supplies the body. There is no stop: the owner ends
// the body by the body's own means, then waits for the thread to end, so the object
// must outlive its thread.
#pragma once

#include <atomic>

#include "platform/win32.h"

class CWorkerThread {
public:
    CWorkerThread() = default;
    CWorkerThread(const CWorkerThread&) = delete;
    CWorkerThread& operator=(const CWorkerThread&) = delete;
    virtual ~CWorkerThread();

    // Answers what ResumeThread answers, or (DWORD)-1 when no thread could be made.
    DWORD Start(void* argument);
    bool IsRunning() const { return m_running; }
    // Waits until the thread has ended; true at once when none was started.
    bool Wait(DWORD milliseconds);

protected:
    virtual void ExecuteSelf(void* argument);

private:
    static DWORD WINAPI ThreadProc(LPVOID self);

    HANDLE m_thread = nullptr;
    DWORD m_threadId = 0;
    void* m_argument = nullptr;
    // Set before the thread exists, so a poll right after Start already sees true.
    std::atomic<bool> m_running{false};
};
