#include "qtml/export/PendingChunks.h"

#include <new>

CPendingChunks::~CPendingChunks()
{
    for (size_t i = 0; i < m_chunks.Count(); ++i)
        delete m_chunks[i].bytes;
    for (size_t i = 0; i < m_spares.Count(); ++i)
        delete m_spares[i];
    delete m_loose;
}

CGrowArray<uint8_t>* CPendingChunks::TakeBuffer(size_t guess)
{
    if (m_chunkOpen && m_chunks.Last().bytes->Count() > m_chunkBytes)
        m_chunkBytes = m_chunks.Last().bytes->Count();
    CGrowArray<uint8_t>* buffer;
    if (m_spares.IsEmpty()) {
        buffer = new (std::nothrow) CGrowArray<uint8_t>;
        if (buffer == nullptr)
            return nullptr;
    } else {
        buffer = m_spares.Last();
        m_spares.Truncate(m_spares.Count() - 1);
    }
    // Made as large as a chunk gets at once: growing on the way would copy what it holds
    // into fresh memory, sample after sample. Without that room it still grows as its
    // samples need, which is where running out of memory shows.
    buffer->Reserve(m_chunkBytes > guess ? m_chunkBytes : guess);
    return buffer;
}

size_t CPendingChunks::SecondOfSamples(uint32_t size, uint32_t duration) const
{
    if (m_chunkBytes != 0 || duration == 0)
        return 0;
    const uint64_t samples = static_cast<uint64_t>(m_mediaScale) / duration;
    const uint64_t bytes = (samples > 1 ? samples : 1) * size;
    return static_cast<size_t>(bytes < kMostGuessedBytes ? bytes : kMostGuessedBytes);
}

void CPendingChunks::GiveBack(CGrowArray<uint8_t>* buffer)
{
    buffer->Clear();
    if (!m_spares.Append(buffer))
        delete buffer;
}

bool CPendingChunks::OpensChunk(uint32_t duration) const
{
    if (!m_chunkOpen)
        return true;
    const CChunk& chunk = m_chunks.Last();
    return chunk.samples > 0 && chunk.duration + duration > static_cast<uint64_t>(m_mediaScale);
}

uint8_t* CPendingChunks::Reserve(uint32_t size)
{
    // Video says how long its next sample lasts; audio samples last as the last one did.
    const uint32_t expected = m_nextDuration != 0 ? m_nextDuration : m_lastDuration;
    CGrowArray<uint8_t>* bytes;
    size_t at = 0;
    if (OpensChunk(expected)) {
        if (m_loose == nullptr && (m_loose = TakeBuffer(SecondOfSamples(size, expected))) == nullptr)
            return nullptr;
        bytes = m_loose;
    } else {
        bytes = m_chunks.Last().bytes;
        at = m_chunks.Last().size;
    }
    bytes->Truncate(at);
    uint8_t* room = bytes->Extend(size);
    m_room = room != nullptr ? bytes : nullptr;
    m_roomAt = at;
    return room;
}

bool CPendingChunks::BeginChunk(CGrowArray<uint8_t>*& from, size_t& at, size_t count)
{
    CGrowArray<uint8_t>* bytes = from;
    if (from != m_loose || at != 0) {
        bytes = TakeBuffer(0);
        if (bytes == nullptr)
            return false;
        if (!bytes->Append(from->Data() + at, count)) {
            GiveBack(bytes);
            return false;
        }
    }
    if (!m_chunks.Append(CChunk{bytes, 0, 0, m_nextStart, 0})) {
        if (bytes != from)
            GiveBack(bytes);
        return false;
    }
    if (bytes == m_loose)
        m_loose = nullptr;
    from = bytes;
    at = 0;
    m_chunkOpen = true;
    return true;
}

bool CPendingChunks::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0 || size % count != 0 || m_room == nullptr || m_roomAt + size > m_room->Count())
        return false;
    if (duration == 0)
        duration = m_nextDuration;
    const uint32_t sampleSize = size / count;
    const uint64_t second = static_cast<uint64_t>(m_mediaScale);
    // Where the samples not yet taken lie.
    CGrowArray<uint8_t>* from = m_room;
    size_t at = m_roomAt;
    m_room = nullptr;
    while (count > 0) {
        const size_t left = static_cast<size_t>(count) * sampleSize;
        // A sample that would take the chunk past a second starts the next one; one
        // longer than a second has a chunk of its own.
        if (OpensChunk(duration)) {
            if (!BeginChunk(from, at, left))
                return false;
        } else if (from != m_chunks.Last().bytes) {
            // Expected to begin a chunk, it joins the open one after all.
            CChunk& open = m_chunks.Last();
            open.bytes->Truncate(open.size);
            if (!open.bytes->Append(from->Data() + at, left))
                return false;
            from = open.bytes;
            at = open.size;
        }
        CChunk& chunk = m_chunks.Last();
        uint64_t room = (second - chunk.duration) / duration;
        uint32_t take = room < 1 ? 1 : (room < count ? static_cast<uint32_t>(room) : count);
        if (!m_table.AddSamples(sampleSize, take, duration, sync))
            return false;
        const size_t taken = static_cast<size_t>(take) * sampleSize;
        chunk.samples += take;
        chunk.duration += static_cast<uint64_t>(take) * duration;
        chunk.size += taken;
        at += taken;
        m_committed += taken;
        m_nextStart += static_cast<int64_t>(take) * duration;
        count -= take;
    }
    m_lastStart = m_nextStart - duration;
    m_lastSize = sampleSize;
    m_lastDuration = duration;
    return true;
}

void CPendingChunks::SetLastDuration(uint32_t duration)
{
    if (!m_chunkOpen || m_chunks.IsEmpty() || m_chunks.Last().samples == 0)
        return;
    m_room = nullptr;
    const uint64_t second = static_cast<uint64_t>(m_mediaScale);
    const CChunk& last = m_chunks.Last();
    const uint64_t span = static_cast<uint64_t>(m_lastStart - last.start) + duration;
    if (span > second && last.samples > 1) {
        CGrowArray<uint8_t>* bytes = TakeBuffer(0);
        const size_t from = last.size - m_lastSize;
        if (bytes != nullptr && bytes->Append(last.bytes->Data() + from, m_lastSize) &&
            m_chunks.Append(CChunk{bytes, m_lastSize, 1, m_lastStart, duration})) {
            CChunk& before = m_chunks[m_chunks.Count() - 2];
            before.size = from;
            before.samples -= 1;
            before.duration -= m_lastDuration;
            m_lastDuration = duration;
            m_nextStart = m_lastStart + duration;
            return;
        }
        // No room for another chunk: the sample stays where it was.
        if (bytes != nullptr)
            GiveBack(bytes);
    }
    CChunk& chunk = m_chunks.Last();
    chunk.duration = chunk.duration - m_lastDuration + duration;
    m_lastDuration = duration;
    m_nextStart = m_lastStart + duration;
}

bool CPendingChunks::Write(size_t index, CMovieFileWriter& file)
{
    m_room = nullptr;
    CChunk& chunk = m_chunks[index];
    chunk.bytes->Truncate(chunk.size);
    uint64_t offset;
    return file.WriteChunk(*chunk.bytes, offset) && m_table.AddChunk(offset, chunk.samples);
}

void CPendingChunks::DropWritten(size_t count)
{
    if (count == 0)
        return;
    m_room = nullptr;
    if (count > m_chunks.Count())
        count = m_chunks.Count();
    for (size_t i = 0; i < count; ++i) {
        m_committed -= m_chunks[i].size;
        GiveBack(m_chunks[i].bytes);
    }
    if (count == m_chunks.Count())
        m_chunkOpen = false;
    size_t kept = 0;
    for (size_t i = count; i < m_chunks.Count(); ++i, ++kept)
        m_chunks[kept] = m_chunks[i];
    m_chunks.Truncate(kept);
}
