// A track's encoded samples that are not in the file yet, cut into chunks of at most a
// second of media. Encoders write into it as the track's ISampleWriter; committed
// samples go into the track's sample table at once, chunks when the export writes them
// out in time order with the other tracks' chunks.
//
// Each chunk has a buffer of its own, which goes to the file writer whole, so that the
// bytes an encoder writes are the bytes written out. Room is handed out where the sample
// will stay: after the open chunk's samples, or at the start of a buffer of its own when
// the sample, at the duration it is expected to last, will begin the next chunk. Only
// samples that land elsewhere than expected (a piece of PCM across a second's end, a
// frame that outlasts its chunk's second after all) are moved. Written chunks' buffers
// come back empty, and serve later chunks; each is made as large as the largest chunk so
// far (the first, as a second of samples like its first) before it is filled, so that
// past the first chunks a buffer neither grows nor touches fresh memory again.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/GrowArray.h"
#include "qtml/file/MovieFileWriter.h"
#include "qtml/file/SampleWriter.h"
#include "qtml/file/TrackTable.h"

class CPendingChunks : public ISampleWriter {
public:
    // A chunk waiting to be written.
    struct CChunk {
        CGrowArray<uint8_t>* bytes;  // its own: the committed samples, then any room handed out
        size_t size;                 // committed bytes
        uint32_t samples;
        int64_t start;      // presentation time of its first sample, media units; before 0
                            // for a codec's priming
        uint64_t duration;  // media units
    };

    CPendingChunks(CTrackTable& table, TimeScale mediaScale) : m_table(table), m_mediaScale(mediaScale) {}
    CPendingChunks(const CPendingChunks&) = delete;
    CPendingChunks& operator=(const CPendingChunks&) = delete;
    ~CPendingChunks() override;

    void SetMediaTimeScale(TimeScale scale) { m_mediaScale = scale; }
    // Before an encoder is handed samples: the presentation time of the next committed
    // sample, and how long a sample committed with duration 0 lasts.
    void SetNextSample(int64_t start, uint32_t duration)
    {
        m_nextStart = start;
        m_nextDuration = duration;
    }

    uint8_t* Reserve(uint32_t size) override;
    bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) override;
    // The last committed sample lasts this long after all, as the track's table now
    // says: a sample that no longer fits its chunk's second starts a chunk of its own.
    void SetLastDuration(uint32_t duration);

    size_t Bytes() const { return m_committed; }
    size_t Count() const { return m_chunks.Count(); }
    const CChunk& At(size_t index) const { return m_chunks[index]; }
    double SecondsOf(int64_t mediaTime) const { return static_cast<double>(mediaTime) / m_mediaScale; }
    // Where the committed samples end on the track, in seconds: later chunks start there.
    double EndSeconds() const { return SecondsOf(m_nextStart); }
    // Whether the chunk takes no more samples: a later one has begun, or the track is done.
    bool IsClosed(size_t index) const { return index + 1 < m_chunks.Count() || !m_chunkOpen; }
    // After the track's last sample: its last chunk is complete.
    void Close() { m_chunkOpen = false; }
    // Hands the chunk's bytes to the file; its buffer is left empty.
    bool Write(size_t index, CMovieFileWriter& file);
    // Forgets the first count chunks, which are in the file now.
    void DropWritten(size_t count);

private:
    // The most room made for the first chunk on the strength of its first sample.
    static constexpr size_t kMostGuessedBytes = 16u << 20;

    // Whether a sample lasting duration begins a chunk.
    bool OpensChunk(uint32_t duration) const;
    // The count bytes at from[at] begin a chunk: in place when they open a buffer that is
    // no chunk's, moved to one otherwise.
    bool BeginChunk(CGrowArray<uint8_t>*& from, size_t& at, size_t count);
    // An empty buffer, a spare one when there is one, with room for the largest chunk so
    // far or guess bytes; null when no memory.
    CGrowArray<uint8_t>* TakeBuffer(size_t guess);
    // Before any chunk has filled: the bytes of a second of samples like this one, or 0.
    size_t SecondOfSamples(uint32_t size, uint32_t duration) const;
    void GiveBack(CGrowArray<uint8_t>* buffer);

    CTrackTable& m_table;
    TimeScale m_mediaScale;
    size_t m_committed = 0;
    CGrowArray<CChunk> m_chunks;
    CGrowArray<CGrowArray<uint8_t>*> m_spares;
    // The most a chunk's buffer has held so far, room handed out included: how large
    // buffers are made.
    size_t m_chunkBytes = 0;
    CGrowArray<uint8_t>* m_loose = nullptr;  // room for a sample expected to begin a chunk
    // Where the last room handed out begins; null once the chunks have changed since.
    CGrowArray<uint8_t>* m_room = nullptr;
    size_t m_roomAt = 0;
    bool m_chunkOpen = false;
    int64_t m_nextStart = 0;
    // The last committed sample.
    int64_t m_lastStart = 0;
    uint32_t m_lastSize = 0;
    uint32_t m_lastDuration = 0;
    uint32_t m_nextDuration = 0;
};
