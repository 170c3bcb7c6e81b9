// A track's sample tables as the file will hold them: durations run-length coded, sizes
// kept as one value while they are all equal, sync samples listed only once a sample is
// not one, chunks by file offset. PCM audio adds thousands of equal samples a second,
// so nothing here grows per sample while the samples stay alike.
#pragma once

#include <cstdint>

#include "qtml/file/AtomWriter.h"
#include "qtml/file/GrowArray.h"

class CTrackTable {
public:
    bool AddSamples(uint32_t size, uint32_t count, uint32_t duration, bool sync);
    // Gives the last sample a new duration: the timeline settles it once the next
    // sample's time is known.
    bool SetLastDuration(uint32_t duration);
    uint32_t LastDuration() const { return m_durations.IsEmpty() ? 0 : m_durations.Last().delta; }
    bool AddChunk(uint64_t offset, uint32_t samples);

    uint64_t SampleCount() const { return m_sampleCount; }
    // The sum of all sample durations, in the media's time scale.
    uint64_t Duration() const { return m_duration; }
    uint64_t LargestChunkOffset() const { return m_largestOffset; }

    // 'stts', 'stss' (when some sample is not a sync sample), 'stsc', 'stsz', and 'stco'
    // or, with largeOffsets, 'co64', each chunk offset moved by shift: where the media
    // data went when the movie box was put in front of it.
    bool Write(CAtomWriter& atoms, bool largeOffsets, uint64_t shift) const;

private:
    struct CRun {
        uint32_t count;
        uint32_t delta;
    };
    struct CChunk {
        uint64_t offset;
        uint32_t samples;
    };

    bool AddDurations(uint32_t count, uint32_t duration);

    CGrowArray<CRun> m_durations;
    uint32_t m_commonSize = 0;
    bool m_sizesVary = false;
    CGrowArray<uint32_t> m_sizes;
    bool m_allSync = true;
    CGrowArray<uint32_t> m_syncSamples;
    CGrowArray<CChunk> m_chunks;
    uint64_t m_sampleCount = 0;
    uint64_t m_duration = 0;
    uint64_t m_largestOffset = 0;
};
