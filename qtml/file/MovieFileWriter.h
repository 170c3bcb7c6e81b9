// The ISO base media file: 'ftyp' with the 3GPP brands that fit the codecs ('qt  ' when
// a track's codec is none of 3GPP's; for a 3GPP2 file '3g2a', or '3g2b' with H.264), the media data next, written chunk by chunk as the export goes, and
// 'moov' at the end. Eight bytes of 'free' sit in front of the media data header, so
// that a media data box that grows past the large file threshold can take a 64-bit size
// in place; chunk offsets at or past it make every track use 'co64'. A track's edit list
// holds its empty edit and, when not all of its media plays, the part that does. The
// movie, its tracks and their media carry the time the file was created and the time it
// was finished.
//
// For a fast start the movie box goes in front of the media data, followed by a 'free'
// box of kFastStartRoom bytes where tags can go later without moving anything. The
// movie box's size is known only at the end, so the media data is written as usual
// and then moved up by that much, from its end backwards; the chunk offsets are written
// moved to match.
//
// Chunks may go to the file on a worker (CAppendWorker) while the export goes on; the
// writer waits for them before it writes anywhere else.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/AppendWorker.h"
#include "qtml/file/OutputFile.h"
#include "qtml/file/SampleEntry.h"
#include "qtml/file/TrackTable.h"

// One track as the movie box describes it.
struct CMovieTrack {
    uint32_t trackId;
    OSType mediaType;        // 'vide' or 'soun'
    TimeScale timeScale;     // of the media
    uint64_t emptyEdit;      // media time units before the first sample; 0 for none
    uint64_t mediaStart;     // where in the media playback starts: after a codec's priming
    uint64_t mediaDuration;  // how much of the media plays from there
    Fixed width;             // display size of a video track, 16.16
    Fixed height;
    const CTrackTable* table;
    const ISampleEntry* sampleEntry;
};

class CMovieFileWriter {
public:
    static constexpr uint32_t kMovieTimeScale = 1000;
    static constexpr uint64_t kDefaultLargeThreshold = 1ull << 32;
    static constexpr uint32_t kFastStartRoom = 4096;
    // The file type box and a 'free' box after it: room for the most brands a file has.
    static constexpr uint32_t kFileTypeRoom = 40;

    CMovieFileWriter(uint64_t largeThreshold, bool fastStart, bool threeGpp2, bool backgroundWrites)
        : m_largeThreshold(largeThreshold),
          m_fastStart(fastStart),
          m_threeGpp2(threeGpp2),
          m_backgroundWrites(backgroundWrites)
    {
    }

    bool Create(const char* path);
    // Appends one chunk to the media data and answers where it starts in the file. The
    // bytes are taken over, as CAppendWorker::Append takes them.
    bool WriteChunk(CGrowArray<uint8_t>& bytes, uint64_t& offset);
    // Writes the movie box after the media data, settles the media data size, closes.
    // A 3GPP2 file of a codec 3GPP2 has not (uncompressed video, PCM) fails.
    bool Finish(const CMovieTrack* tracks, size_t count);
    // After a failed write: whether the volume was full.
    bool DiskFull() const { return m_file.DiskFull(); }
    // The file's length in bytes, also once finished.
    uint64_t Size() const { return m_file.End(); }
    // The system's error of the call that failed first.
    uint32_t Error() const { return m_file.Error(); }
    // Deletes the file of an export that could not be completed.
    bool Discard(const char* path);

private:
    // The movie box, with the chunk offsets moved by shift; 'co64' when one needs it.
    bool WriteMovie(CGrowArray<uint8_t>& movie, const CMovieTrack* tracks, size_t count, uint64_t shift) const;
    bool WriteTrack(CAtomWriter& atoms, const CMovieTrack& track, bool largeOffsets, uint64_t shift) const;
    bool FinishFastStart(const CMovieTrack* tracks, size_t count);
    bool MoveMediaData(uint64_t by);
    bool SettleMediaData();
    // The file type box with the brands the tracks' codecs allow (release 0: a QuickTime
    // movie), over the head's room.
    bool WriteFileTypeAtStart(int release);
    void WriteTimes(CAtomWriter& atoms, bool version1) const;

    // Every chunk in the file: the file is the writer's alone again.
    bool DrainChunks();

    COutputFile m_file;
    uint64_t m_largeThreshold;
    bool m_fastStart;
    bool m_threeGpp2;
    bool m_backgroundWrites;
    std::unique_ptr<CAppendWorker> m_chunks;
    uint64_t m_mediaEnd = 0;  // where the next chunk goes
    uint64_t m_freeAt = 0;
    uint64_t m_fileTypeEnd = 0;  // where a movie box that comes first begins
    bool m_quickTime = false;
    uint64_t m_created = 0;   // seconds since 1904-01-01, UTC
    uint64_t m_modified = 0;
};
