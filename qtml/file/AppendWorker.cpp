/*
 * Each chunk is copied into a slot, appended through m_worker, and its outcome read when the slot
 * is retired. m_skipping belongs to the side that runs jobs and m_failed to the caller, so neither
 * flag needs a lock.
 */
#include "qtml/file/AppendWorker.h"

CAppendWorker::CAppendWorker(COutputFile& file, bool threaded) : m_file(file), m_worker(kChunksAhead, *this, threaded)
{
}

CAppendWorker::~CAppendWorker()
{
    Drain();
}

bool CAppendWorker::Append(const uint8_t* bytes, size_t size)
{
    if (!m_worker.IsThreaded()) {
        m_failed = m_failed || !m_file.Append(bytes, size);
        return !m_failed;
    }
    // Retiring frees a slot and may set m_failed, so the check has to follow it.
    if (m_worker.IsFull())
        RetireOldest();
    if (m_failed)
        return false;
    CChunk& chunk = m_chunks[m_worker.NextSlot()];
    chunk.bytes.Clear();
    if (!chunk.bytes.Append(bytes, size))
        return false;
    m_worker.Submit();
    return true;
}

bool CAppendWorker::Drain()
{
    while (m_worker.InFlight() > 0)
        RetireOldest();
    return !m_failed;
}

void CAppendWorker::RunJob(int slot)
{
    CChunk& chunk = m_chunks[slot];
    chunk.appended = !m_skipping && m_file.Append(chunk.bytes.Data(), chunk.bytes.Count());
    // Once set it stays set, so no later chunk lands where a missing one belonged.
    m_skipping = !chunk.appended;
}

void CAppendWorker::RetireOldest()
{
    const bool appended = m_chunks[m_worker.RetireOldest()].appended;
    m_failed = m_failed || !appended;
}
