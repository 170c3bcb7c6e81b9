#include "qtml/file/AppendWorker.h"

CAppendWorker::CAppendWorker(COutputFile& file, bool threaded) : m_file(file)
{
    if (threaded)
        m_thread = std::thread([this] { Run(); });
}

CAppendWorker::~CAppendWorker()
{
    if (!m_thread.joinable())
        return;
    Drain();
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_queued.notify_one();
    m_thread.join();
}

bool CAppendWorker::Append(const uint8_t* bytes, size_t size)
{
    if (!m_thread.joinable()) {
        m_failed = m_failed || !m_file.Append(bytes, size);
        return !m_failed;
    }
    std::unique_lock<std::mutex> guard(m_lock);
    m_appended.wait(guard, [this] { return m_waiting < kChunksAhead || m_failed; });
    if (m_failed)
        return false;
    // The slot is the owner's until it is counted as waiting.
    CGrowArray<uint8_t>& chunk = m_chunks[(m_first + m_waiting) % kChunksAhead];
    guard.unlock();
    chunk.Clear();
    if (!chunk.Append(bytes, size))
        return false;
    guard.lock();
    ++m_waiting;
    guard.unlock();
    m_queued.notify_one();
    return true;
}

bool CAppendWorker::Drain()
{
    if (!m_thread.joinable())
        return !m_failed;
    std::unique_lock<std::mutex> guard(m_lock);
    m_appended.wait(guard, [this] { return m_waiting == 0; });
    return !m_failed;
}

void CAppendWorker::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_queued.wait(guard, [this] { return m_waiting > 0 || m_stopping; });
        if (m_waiting == 0)
            return;
        CGrowArray<uint8_t>& chunk = m_chunks[m_first];
        const bool failed = m_failed;
        guard.unlock();
        const bool appended = failed || m_file.Append(chunk.Data(), chunk.Count());
        guard.lock();
        m_failed = m_failed || !appended;
        m_first = (m_first + 1) % kChunksAhead;
        --m_waiting;
        m_appended.notify_all();
    }
}
