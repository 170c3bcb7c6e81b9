// The filter lock and the streaming locks of the base classes: a critical section and
// the scoped guard that holds it. Re-entrant, as every filter method may call another.
// CCondition is what a holder of such a lock waits on for another thread's change.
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
    friend class CCondition;
    CRITICAL_SECTION m_section;
};

// A Win32 condition variable. It is no kernel object, so unlike an event or a semaphore
// waking it never takes a round trip to Wine's server.
class CCondition {
public:
    CCondition() { InitializeConditionVariable(&m_condition); }
    CCondition(const CCondition&) = delete;
    CCondition& operator=(const CCondition&) = delete;

    // Sleeps with the lock released and holds it again on waking; the lock must be held
    // exactly once. A wake-up may be spurious: the caller tests its condition again.
    void Wait(CCritSec& lock) { SleepConditionVariableCS(&m_condition, &lock.m_section, INFINITE); }
    void WakeOne() { WakeConditionVariable(&m_condition); }
    void WakeAll() { WakeAllConditionVariable(&m_condition); }

private:
    CONDITION_VARIABLE m_condition;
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
