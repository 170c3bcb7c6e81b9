/*
 * The owner moves m_head and m_count without the lock, the worker alone moves m_next, and m_queued
 * and m_done pass between them under m_lock. Both sides step through the slots in the same
 * circular order, so a count is enough to hand over a job.
 */
#include "qtml/file/InOrderWorker.h"

CInOrderWorker::CInOrderWorker(int slots, IJobs& jobs, bool threaded) : m_jobs(jobs), m_slots(slots)
{
    if (threaded)
        m_thread = std::thread([this] { Run(); });
}

CInOrderWorker::~CInOrderWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<CHandOverLock> guard(m_lock);
        m_stopping = true;
    }
    m_submitted.WakeOne();
    m_thread.join();
}

void CInOrderWorker::Submit()
{
    const int slot = NextSlot();
    ++m_count;
    if (!m_thread.joinable()) {
        m_jobs.RunJob(slot);
        return;
    }
    {
        std::lock_guard<CHandOverLock> guard(m_lock);
        ++m_queued;
    }
    m_submitted.WakeOne();
}

int CInOrderWorker::RetireOldest()
{
    const int slot = m_head;
    if (m_thread.joinable()) {
        std::unique_lock<CHandOverLock> guard(m_lock);
        m_finished.Wait(guard, [this] { return m_done > 0; });
        --m_done;
    }
    m_head = (m_head + 1) % m_slots;
    --m_count;
    return slot;
}

void CInOrderWorker::Run()
{
    std::unique_lock<CHandOverLock> guard(m_lock);
    for (;;) {
        m_submitted.Wait(guard, [this] { return m_queued > 0 || m_stopping; });
        // Checked before the queue, so jobs still waiting are dropped on stopping.
        if (m_stopping)
            return;
        const int slot = m_next;
        // The job runs unlocked, so the owner can submit or retire meanwhile.
        guard.unlock();
        m_jobs.RunJob(slot);
        guard.lock();
        ++m_done;
        --m_queued;
        m_next = (m_next + 1) % m_slots;
        m_finished.WakeOne();
    }
}
