// A re-entrant lock over a critical section, and the scoped guard that holds it.
#pragma once

#include "platform/win32.h"

// Serialises threads of one process. The guard locks on construction and unlocks on destruction,
// so an early return or exception also releases it. A thread that enters repeatedly must unlock
// once for each lock.
class CSyncLock {
public:
    CSyncLock() { InitializeCriticalSection(&m_section); }
    CSyncLock(const CSyncLock&) = delete;
    CSyncLock& operator=(const CSyncLock&) = delete;
    virtual ~CSyncLock() { DeleteCriticalSection(&m_section); }

    bool Lock()
    {
        EnterCriticalSection(&m_section);
        return true;
    }
    bool Unlock()
    {
        LeaveCriticalSection(&m_section);
        return true;
    }

private:
    CRITICAL_SECTION m_section;
};

class CSyncGuard {
public:
    explicit CSyncGuard(CSyncLock& lock) : m_lock(&lock) { m_lock->Lock(); }
    CSyncGuard(const CSyncGuard&) = delete;
    CSyncGuard& operator=(const CSyncGuard&) = delete;
    virtual ~CSyncGuard() { m_lock->Unlock(); }

private:
    // Not owned; the lock must outlive the guard.
    CSyncLock* m_lock;
};
