/*
 * Runs a virtual body on a new thread, passing the object itself as the thread parameter.
 */
#include "utils/WorkerThread.h"

CWorkerThread::~CWorkerThread()
{
    if (m_thread != nullptr)
        CloseHandle(m_thread);
}

void CWorkerThread::ExecuteSelf(void*) {}

DWORD WINAPI CWorkerThread::ThreadProc(LPVOID self)
{
    CWorkerThread* thread = static_cast<CWorkerThread*>(self);
    thread->ExecuteSelf(thread->m_argument);
    // Cleared just before the thread returns, so only Wait shows that it has really ended.
    thread->m_running = false;
    return 0;
}

DWORD CWorkerThread::Start(void* argument)
{
    if (m_thread != nullptr) {
        // Closing the handle does not stop a thread.
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    m_argument = argument;
    m_running = true;
    // Created suspended so that the handle is stored before the body runs.
    m_thread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, &m_threadId);
    if (m_thread == nullptr) {
        m_running = false;
        return static_cast<DWORD>(-1);
    }
    return ResumeThread(m_thread);
}

bool CWorkerThread::Wait(DWORD milliseconds)
{
    return m_thread == nullptr || WaitForSingleObject(m_thread, milliseconds) == WAIT_OBJECT_0;
}
