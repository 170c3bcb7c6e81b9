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

// A lock for std::lock_guard and std::unique_lock.
class CHandOverLock {
public:
    CHandOverLock() = default;
    CHandOverLock(const CHandOverLock&) = delete;
    CHandOverLock& operator=(const CHandOverLock&) = delete;

    void lock() { AcquireSRWLockExclusive(&m_lock); }
    void unlock() { ReleaseSRWLockExclusive(&m_lock); }

private:
    friend class CHandOverCondition;
    SRWLOCK m_lock = SRWLOCK_INIT;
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
        while (!ready())
            SleepConditionVariableSRW(&m_condition, &held.mutex()->m_lock, INFINITE, 0);
    }
    void WakeOne() { WakeConditionVariable(&m_condition); }

private:
    CONDITION_VARIABLE m_condition = CONDITION_VARIABLE_INIT;
};

#else
#include <condition_variable>

using CHandOverLock = std::mutex;

class CHandOverCondition {
public:
    template <typename Ready>
    void Wait(std::unique_lock<CHandOverLock>& held, Ready ready)
    {
        m_condition.wait(held, ready);
    }
    void WakeOne() { m_condition.notify_one(); }

private:
    std::condition_variable m_condition;
};
#endif
