#include "qtml/file/AppendWorker.h"

CAppendWorker::CAppendWorker(COutputFile& file, bool threaded) : m_file(file), m_worker(kChunksAhead, *this, threaded)
{
}

CAppendWorker::~CAppendWorker()
{
    Drain();
}

bool CAppendWorker::Append(CGrowArray<uint8_t>& bytes)
{
    if (!m_worker.IsThreaded()) {
        m_failed = m_failed || !m_file.Append(bytes.Data(), bytes.Count());
        if (!m_failed)
            bytes.Clear();
        return !m_failed;
    }
    if (m_worker.IsFull())
        RetireOldest();
    if (m_failed)
        return false;
    CChunk& chunk = m_chunks[m_worker.NextSlot()];
    chunk.bytes.Swap(bytes);
    bytes.Clear();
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
