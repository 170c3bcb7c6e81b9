#include "qtml/export/PendingChunks.h"

#include <cstring>

uint8_t* CPendingChunks::Reserve(uint32_t size)
{
    m_bytes.Truncate(m_committed);
    return m_bytes.Extend(size);
}

bool CPendingChunks::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0 || size % count != 0 || m_committed + size > m_bytes.Count())
        return false;
    if (duration == 0)
        duration = m_nextDuration;
    const uint32_t sampleSize = size / count;
    const uint64_t second = static_cast<uint64_t>(m_mediaScale);
    size_t at = m_committed;
    while (count > 0) {
        // A sample that would take the chunk past a second starts the next one; one
        // longer than a second has a chunk of its own.
        if (!m_chunkOpen || (m_chunks.Last().samples > 0 && m_chunks.Last().duration + duration > second)) {
            if (!m_chunks.Append(CChunk{at, at, 0, m_nextStart, 0}))
                return false;
            m_chunkOpen = true;
        }
        CChunk& chunk = m_chunks.Last();
        uint64_t room = (second - chunk.duration) / duration;
        uint32_t take = room < 1 ? 1 : (room < count ? static_cast<uint32_t>(room) : count);
        if (!m_table.AddSamples(sampleSize, take, duration, sync))
            return false;
        chunk.samples += take;
        chunk.duration += static_cast<uint64_t>(take) * duration;
        at += static_cast<size_t>(take) * sampleSize;
        chunk.end = at;
        m_nextStart += static_cast<int64_t>(take) * duration;
        count -= take;
    }
    m_lastStart = m_nextStart - duration;
    m_lastSize = sampleSize;
    m_lastDuration = duration;
    m_committed = at;
    return true;
}

void CPendingChunks::SetLastDuration(uint32_t duration)
{
    if (!m_chunkOpen || m_chunks.IsEmpty() || m_chunks.Last().samples == 0)
        return;
    CChunk& chunk = m_chunks.Last();
    const uint64_t second = static_cast<uint64_t>(m_mediaScale);
    const uint64_t span = static_cast<uint64_t>(m_lastStart - chunk.start) + duration;
    if (span > second && chunk.samples > 1) {
        const size_t from = chunk.end - m_lastSize;
        chunk.end = from;
        chunk.samples -= 1;
        chunk.duration -= m_lastDuration;
        if (m_chunks.Append(CChunk{from, from + m_lastSize, 1, m_lastStart, duration})) {
            m_lastDuration = duration;
            m_nextStart = m_lastStart + duration;
            return;
        }
        // No room for another chunk: the sample stays where it was.
        chunk.end = from + m_lastSize;
        chunk.samples += 1;
        chunk.duration += m_lastDuration;
    }
    chunk.duration = chunk.duration - m_lastDuration + duration;
    m_lastDuration = duration;
    m_nextStart = m_lastStart + duration;
}

bool CPendingChunks::Write(size_t index, CMovieFileWriter& file)
{
    const CChunk& chunk = m_chunks[index];
    uint64_t offset;
    return file.WriteChunk(m_bytes.Data() + chunk.begin, chunk.end - chunk.begin, offset) &&
           m_table.AddChunk(offset, chunk.samples);
}

void CPendingChunks::DropWritten(size_t count)
{
    if (count >= m_chunks.Count()) {
        m_bytes.Clear();
        m_committed = 0;
        m_chunks.Clear();
        m_chunkOpen = false;
        return;
    }
    // Nothing written: the bytes are at the front already. (The export asks after every
    // sample, and moving a second of uncompressed video onto itself each time cost more
    // than writing it.)
    if (count == 0)
        return;
    // The chunks that stay are the latest, a second's worth at most: moved to the front.
    const size_t from = m_chunks[count].begin;
    std::memmove(m_bytes.Data(), m_bytes.Data() + from, m_committed - from);
    m_bytes.Truncate(m_committed - from);
    m_committed -= from;
    size_t kept = 0;
    for (size_t i = count; i < m_chunks.Count(); ++i, ++kept) {
        m_chunks[kept] = m_chunks[i];
        m_chunks[kept].begin -= from;
        m_chunks[kept].end -= from;
    }
    m_chunks.Truncate(kept);
}
