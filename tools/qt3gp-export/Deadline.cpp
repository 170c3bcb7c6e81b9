#include "tools/qt3gp-export/Deadline.h"

#include <cstdio>

#include "tools/qt3gp-export/WideText.h"

CDeadline::CDeadline()
{
    InitializeCriticalSection(&m_lock);
    m_changed = CreateEventA(nullptr, FALSE, FALSE, nullptr);
}

CDeadline::~CDeadline()
{
    EnterCriticalSection(&m_lock);
    m_quit = true;
    LeaveCriticalSection(&m_lock);
    if (m_thread != nullptr) {
        SetEvent(m_changed);
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    if (m_changed != nullptr)
        CloseHandle(m_changed);
    DeleteCriticalSection(&m_lock);
}

void CDeadline::Arm(DWORD milliseconds, const std::string& reason, const std::string& file, int exitCode)
{
    EnterCriticalSection(&m_lock);
    m_armed = true;
    m_due = GetTickCount64() + milliseconds;
    m_reason = reason;
    m_file = file;
    m_exitCode = exitCode;
    // Started with the first arming: most runs never need it.
    if (m_thread == nullptr && m_changed != nullptr)
        m_thread = CreateThread(nullptr, 0, Watch, this, 0, nullptr);
    LeaveCriticalSection(&m_lock);
    SetEvent(m_changed);
}

void CDeadline::Disarm()
{
    EnterCriticalSection(&m_lock);
    m_armed = false;
    LeaveCriticalSection(&m_lock);
    SetEvent(m_changed);
}

DWORD WINAPI CDeadline::Watch(void* self)
{
    static_cast<CDeadline*>(self)->WatchUntilQuit();
    return 0;
}

void CDeadline::WatchUntilQuit()
{
    for (;;) {
        EnterCriticalSection(&m_lock);
        if (m_quit) {
            LeaveCriticalSection(&m_lock);
            return;
        }
        const ULONGLONG now = GetTickCount64();
        if (m_armed && now >= m_due) {
            // The lock stays taken: nothing may re-arm on the way out.
            std::fprintf(stderr, "qt3gp-export: %s\n", m_reason.c_str());
            std::fflush(stderr);
            if (!m_file.empty())
                DeleteFileW(Wide(m_file).c_str());
            TerminateProcess(GetCurrentProcess(), static_cast<UINT>(m_exitCode));
        }
        const DWORD wait = m_armed ? static_cast<DWORD>(m_due - now) : INFINITE;
        LeaveCriticalSection(&m_lock);
        WaitForSingleObject(m_changed, wait);
    }
}
