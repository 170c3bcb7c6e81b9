// One data source during an export from procedures: asks its properties, pulls its
// samples, places them on the track's timeline and has them encoded into pending
// chunks, which the export writes out in time order with the other tracks' chunks.
//
// Timeline: samples sit at the times their data procedure gives. A track whose first
// sample comes late starts with an empty edit. A video sample that starts after the
// previous one ends lengthens it; one that starts earlier shortens it, never below one
// time unit. Audio that overlaps what is already placed is trimmed off the front, and a
// gap in audio is filled with silence, since readers play PCM by its sample count and
// a lengthened PCM sample would put everything after it out of time.
//
// Sound is placed in frames of the source's rate (the feed), which the encoder may
// resample: the track's media time scale is the encoder's output rate.
//
// The procedure's data is valid only until its next call, so each answer is encoded
// before the track is pulled again.
#pragma once

#include <cstdint>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/file/MovieFileWriter.h"
#include "qtml/file/TrackTable.h"
#include "qtml/codecs/VideoEncoder.h"

class CExportTrack : private ISampleWriter {
public:
    // A chunk waiting to be written: bytes [begin, end) of the pending bytes.
    struct CPendingChunk {
        size_t begin;
        size_t end;
        uint32_t samples;
        uint64_t start;     // presentation time of its first sample, media units
        uint64_t duration;  // media units
    };

    CExportTrack(const CExportDataSource& source, const CExportSettings& settings);
    CExportTrack(const CExportTrack&) = delete;
    CExportTrack& operator=(const CExportTrack&) = delete;
    ~CExportTrack() override;

    void AskProperties();
    // Asks for the sample that follows what the track has and places it; the answer -39,
    // any other failure, or a sample that cannot be written finishes the track.
    void PullNext();
    // After the last pull: what the encoder still holds.
    void Finish();

    bool IsFinished() const { return m_finished; }
    bool IsVideo() const { return m_source.trackType == VideoMediaType; }
    // Where the track's placed samples end, in seconds.
    double EndSeconds() const;
    // noErr, or why the track ended early: paramErr for samples we cannot write,
    // memFullErr when memory ran out.
    OSErr Failure() const { return m_failure; }

    size_t PendingBytes() const { return m_bytes.Count(); }
    size_t PendingChunkCount() const { return m_chunks.Count(); }
    const CPendingChunk& PendingChunk(size_t index) const { return m_chunks[index]; }
    double SecondsOf(uint64_t mediaTime) const { return static_cast<double>(mediaTime) / m_mediaScale; }
    bool WritePendingChunk(size_t index, CMovieFileWriter& file);
    // Forgets the first count pending chunks, which are in the file now.
    void DropWritten(size_t count);

    // False for a track that never placed a sample: it has nothing for the file.
    bool Describe(CMovieTrack& track) const;

private:
    uint8_t* Reserve(uint32_t size) override;
    bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) override;

    void AskVideoProperties();
    void AskSoundProperties();
    OSErr Ask(OSType property, void* value, size_t size) const;
    int64_t ToMedia(int64_t sourceTime) const;
    int64_t ToFeed(int64_t sourceTime) const;
    uint64_t SoundEnd() const { return m_soundStart + m_soundFed; }
    void PlaceVideo(const MovieExportGetDataParams& params);
    void PlaceSound(const MovieExportGetDataParams& params);
    bool StartVideo(const ImageDescription& description, int64_t frameDuration);
    bool StartSound(const SoundDescription& description);
    bool FeedSound(const uint8_t* pcm, uint32_t frames);
    bool FeedSilence(uint64_t frames);
    void Fail(OSErr reason);

    CExportDataSource m_source;
    CExportSettings m_settings;
    bool m_finished = false;
    OSErr m_failure = noErr;

    // What the properties and the first sample decided.
    CVideoEncoderConfig m_video;
    CAudioEncoderConfig m_audio;
    Fixed m_displayWidth = 0;
    Fixed m_displayHeight = 0;
    TimeScale m_mediaScale;
    TimeScale m_feedScale;  // sound: frames per second of the PCM handed in
    bool m_soundBigEndian = false;
    IVideoEncoder* m_videoEncoder = nullptr;
    IAudioEncoder* m_audioEncoder = nullptr;

    // The timeline, in media units: samples are placed after the empty edit. Sound's is
    // kept in feed units too: where its first frame sits and how many followed.
    uint64_t m_emptyEdit = 0;
    uint64_t m_soundStart = 0;
    uint64_t m_soundFed = 0;
    CTrackTable m_table;

    // Encoded bytes not yet in the file, cut into chunks of at most a second.
    CGrowArray<uint8_t> m_bytes;
    size_t m_committed = 0;
    CGrowArray<CPendingChunk> m_chunks;
    bool m_chunkOpen = false;
    uint32_t m_commitDuration = 0;  // for video samples committed with duration 0
    uint64_t m_commitStart = 0;     // presentation time of the next committed sample

    CGrowArray<uint8_t> m_scratch;  // byte-swapped or silent PCM
};
