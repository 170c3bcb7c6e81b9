/*
 * Collects sample sizes, durations, sync flags and chunk positions as a track is written, then
 * puts them out as the boxes of its sample table. Sizes and sync samples start in a compact form
 * and switch once, for good, to a full list when a sample breaks the pattern. AddSamples and
 * AddChunk are separate, so the caller has to keep the samples of its chunks in step with the
 * samples added.
 */
#include "qtml/file/TrackTable.h"

bool CTrackTable::AddDurations(uint32_t count, uint32_t duration)
{
    // A run is extended only while its count still fits 32 bits; past that, a second run with the
    // same duration begins.
    if (!m_durations.IsEmpty() && m_durations.Last().delta == duration && m_durations.Last().count <= UINT32_MAX - count) {
        m_durations.Last().count += count;
        return true;
    }
    return m_durations.Append(CRun{count, duration});
}

bool CTrackTable::AddSamples(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0)
        return true;
    // The sum is taken in 64 bits and cannot wrap; the limit is there because Write stores the
    // sample count in 32 bits.
    if (m_sampleCount + count > UINT32_MAX)
        return false;
    if (m_sampleCount == 0)
        m_commonSize = size;
    // The first odd size turns the common size into a list: after 1000 samples of 4 bytes, one of
    // 6 gives 1000 entries of 4, then the 6.
    if (!m_sizesVary && size != m_commonSize) {
        if (!m_sizes.Reserve(static_cast<size_t>(m_sampleCount) + count))
            return false;
        for (uint64_t i = 0; i < m_sampleCount; ++i)
            m_sizes.Append(m_commonSize);
        m_sizesVary = true;
    }
    if (m_sizesVary) {
        uint32_t* sizes = m_sizes.Extend(count);
        if (sizes == nullptr)
            return false;
        for (uint32_t i = 0; i < count; ++i)
            sizes[i] = size;
    }
    // The list begins with the first sample that is not sync, so the earlier ones, all sync, are
    // entered now. Sample numbers start at 1: after three sync samples it holds 1, 2, 3.
    if (!sync && m_allSync) {
        if (!m_syncSamples.Reserve(static_cast<size_t>(m_sampleCount)))
            return false;
        for (uint64_t i = 1; i <= m_sampleCount; ++i)
            m_syncSamples.Append(static_cast<uint32_t>(i));
        m_allSync = false;
    }
    if (!m_allSync && sync) {
        for (uint32_t i = 1; i <= count; ++i) {
            if (!m_syncSamples.Append(static_cast<uint32_t>(m_sampleCount + i)))
                return false;
        }
    }
    if (!AddDurations(count, duration))
        return false;
    // Raised only at the end, because the steps above take it as the number of samples before this
    // call.
    m_sampleCount += count;
    m_duration += static_cast<uint64_t>(count) * duration;
    return true;
}

bool CTrackTable::SetLastDuration(uint32_t duration)
{
    if (m_durations.IsEmpty())
        return false;
    CRun& last = m_durations.Last();
    if (last.delta == duration)
        return true;
    m_duration = m_duration - last.delta + duration;
    // The last sample is split off its run: {3, 40} set to 50 becomes {2, 40} and {1, 50}, and the
    // total goes from 120 to 130.
    if (last.count > 1) {
        --last.count;
        return m_durations.Append(CRun{1, duration});
    }
    last.delta = duration;
    size_t runs = m_durations.Count();
    // The changed run may now equal the one before it: {5, 50}, {1, 40} set to 50 becomes {6, 50}.
    if (runs >= 2 && m_durations[runs - 2].delta == duration && m_durations[runs - 2].count < UINT32_MAX) {
        ++m_durations[runs - 2].count;
        m_durations.Truncate(runs - 1);
    }
    return true;
}

bool CTrackTable::AddChunk(uint64_t offset, uint32_t samples)
{
    if (samples == 0)
        return true;
    if (offset > m_largestOffset)
        m_largestOffset = offset;
    return m_chunks.Append(CChunk{offset, samples});
}

bool CTrackTable::Write(CAtomWriter& atoms, bool largeOffsets, uint64_t shift) const
{
    size_t box = atoms.BeginFull(FourCC("stts"), 0, 0);
    atoms.U32(static_cast<uint32_t>(m_durations.Count()));
    for (size_t i = 0; i < m_durations.Count(); ++i) {
        atoms.U32(m_durations[i].count);
        atoms.U32(m_durations[i].delta);
    }
    atoms.End(box);

    // Without this box, readers take every sample as a sync sample.
    if (!m_allSync) {
        box = atoms.BeginFull(FourCC("stss"), 0, 0);
        atoms.U32(static_cast<uint32_t>(m_syncSamples.Count()));
        for (size_t i = 0; i < m_syncSamples.Count(); ++i)
            atoms.U32(m_syncSamples[i]);
        atoms.End(box);
    }

    // Runs of chunks with the same number of samples share one entry.
    uint32_t entries = 0;
    for (size_t i = 0; i < m_chunks.Count(); ++i) {
        if (i == 0 || m_chunks[i].samples != m_chunks[i - 1].samples)
            ++entries;
    }
    box = atoms.BeginFull(FourCC("stsc"), 0, 0);
    atoms.U32(entries);
    for (size_t i = 0; i < m_chunks.Count(); ++i) {
        if (i > 0 && m_chunks[i].samples == m_chunks[i - 1].samples)
            continue;
        // The number of the run's first chunk, from 1. Chunks of 5, 5 and 3 samples give the
        // entries (1, 5) and (3, 3).
        atoms.U32(static_cast<uint32_t>(i + 1));
        atoms.U32(m_chunks[i].samples);
        atoms.U32(1);  // sample description index
    }
    atoms.End(box);

    box = atoms.BeginFull(FourCC("stsz"), 0, 0);
    // A size of 0 tells the reader that a size for each sample follows.
    atoms.U32(m_sizesVary ? 0 : m_commonSize);
    atoms.U32(static_cast<uint32_t>(m_sampleCount));
    if (m_sizesVary) {
        for (size_t i = 0; i < m_sizes.Count(); ++i)
            atoms.U32(m_sizes[i]);
    }
    atoms.End(box);

    // The caller must ask for large offsets when LargestChunkOffset plus shift does not fit 32
    // bits, as the cast below would cut it off.
    box = atoms.BeginFull(FourCC(largeOffsets ? "co64" : "stco"), 0, 0);
    atoms.U32(static_cast<uint32_t>(m_chunks.Count()));
    for (size_t i = 0; i < m_chunks.Count(); ++i) {
        if (largeOffsets)
            atoms.U64(m_chunks[i].offset + shift);
        else
            atoms.U32(static_cast<uint32_t>(m_chunks[i].offset + shift));
    }
    atoms.End(box);
    return !atoms.Failed();
}
