// Runs jobs on a thread of its own, oldest first, with at most a fixed number in flight.
// The owner keeps one slot per job in flight: it fills the slot NextSlot names, hands it
// over (Submit), and takes the jobs back done, oldest first (RetireOldest). Without a
// thread each job runs as it is submitted, on the owner's thread, so the jobs run in the
// same order either way. What a job leaves in its slot is the owner's again once
// RetireOldest names the slot.
#pragma once

#include <thread>

#include "qtml/file/HandOver.h"

class CInOrderWorker {
public:
    class IJobs {
    public:
        // Does the job in slot, on the worker's thread when there is one.
        virtual void RunJob(int slot) = 0;

    protected:
        ~IJobs() = default;
    };

    CInOrderWorker(int slots, IJobs& jobs, bool threaded);
    CInOrderWorker(const CInOrderWorker&) = delete;
    CInOrderWorker& operator=(const CInOrderWorker&) = delete;
    // Jobs the worker has not begun are dropped; the one it runs ends first.
    ~CInOrderWorker();

    bool IsThreaded() const { return m_thread.joinable(); }
    int InFlight() const { return m_count; }
    bool IsFull() const { return m_count == m_slots; }
    // The slot the next job goes in; the owner's to fill until Submit.
    int NextSlot() const { return (m_head + m_count) % m_slots; }
    // Hands over the job in NextSlot; the caller makes room first when IsFull.
    void Submit();
    // Waits until the oldest job in flight is done and answers its slot; the caller
    // asks only while InFlight.
    int RetireOldest();

private:
    void Run();

    IJobs& m_jobs;
    const int m_slots;
    int m_head = 0;    // the oldest job in flight
    int m_count = 0;   // jobs in flight; only the owner changes it
    int m_next = 0;    // the next job for the worker
    int m_queued = 0;  // submitted, not yet taken by the worker
    int m_done = 0;    // done on the worker, not yet retired
    bool m_stopping = false;
    CHandOverLock m_lock;
    CHandOverCondition m_submitted;
    CHandOverCondition m_finished;
    std::thread m_thread;
};
