// The filter lock and the streaming locks of the base classes: a critical section and
// the scoped guard that holds it. Re-entrant, as every filter method may call another.
#pragma once

#include "platform/directshow/DirectShow.h"

class CCritSec {
public:
    CCritSec() { InitializeCriticalSection(&m_section); }
    CCritSec(const CCritSec&) = delete;
    CCritSec& operator=(const CCritSec&) = delete;
    ~CCritSec() { DeleteCriticalSection(&m_section); }

    void Lock() { EnterCriticalSection(&m_section); }
    void Unlock() { LeaveCriticalSection(&m_section); }

private:
    CRITICAL_SECTION m_section;
};

class CAutoLock {
public:
    explicit CAutoLock(CCritSec* lock) : m_lock(lock) { m_lock->Lock(); }
    CAutoLock(const CAutoLock&) = delete;
    CAutoLock& operator=(const CAutoLock&) = delete;
    ~CAutoLock() { m_lock->Unlock(); }

private:
    CCritSec* m_lock;
};
