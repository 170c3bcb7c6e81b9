// The lock and conditions behind the hand-overs between the exporter's threads. On
// Windows they are the system's slim lock and condition variables, which wait without a
// call into the system while no thread has to sleep: this toolchain's standard ones wait
// on kernel semaphores, a system call for every hand-over, which cost the whole export
// a fifth of its time under Wine. Elsewhere they are the standard library's.
#pragma once

#include <mutex>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <condition_variable>
#endif

// A lock for std::lock_guard and std::unique_lock.
class CHandOverLock {
public:
    CHandOverLock() = default;
    CHandOverLock(const CHandOverLock&) = delete;
    CHandOverLock& operator=(const CHandOverLock&) = delete;

#ifdef _WIN32
    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }
#else
    void lock() { m_lock.lock(); }
    void unlock() { m_lock.unlock(); }
#endif

private:
    friend class CHandOverCondition;
#ifdef _WIN32
    SRWLOCK m_lock = SRWLOCK_INIT;
#else
    std::mutex m_lock;
#endif
};

class CHandOverCondition {
public:
    CHandOverCondition() = default;
    CHandOverCondition(const CHandOverCondition&) = delete;
    CHandOverCondition& operator=(const CHandOverCondition&) = delete;

    // Sleeps, with the lock given up meanwhile, until ready() holds.
    template <typename Ready>
    void Wait(std::unique_lock<CHandOverLock>& held, Ready ready)
    {
#ifdef _WIN32
        while (!ready())
            SleepConditionVariableSRW(&m_condition, &held.mutex()->m_lock, INFINITE, 0);
#else
        std::unique_lock<std::mutex> inner(held.mutex()->m_lock, std::adopt_lock);
        m_condition.wait(inner, ready);
        inner.release();
#endif
    }

#ifdef _WIN32
    void WakeOne() { WakeConditionVariable(&m_condition); }
#else
    void WakeOne() { m_condition.notify_one(); }
#endif

private:
#ifdef _WIN32
    CONDITION_VARIABLE m_condition = CONDITION_VARIABLE_INIT;
#else
    std::condition_variable m_condition;
#endif
};
