// Sound on its track, placed in frames of the source's rate (the feed), which the
// encoder may resample: the track's media time scale is the encoder's output rate.
//
// Audio is a continuous sample clock. Sources stamp it with rounded or jittered times,
// so an answer whose time lies within kToleranceMs of where the placed audio ends goes
// on right there. Beyond it the track resynchronises: audio that overlaps what is
// already placed is trimmed off the front, and a gap is filled with silence, since
// readers play PCM by its sample count and a lengthened PCM sample would put
// everything after it out of time. A track whose first sample comes late starts with
// an empty edit.
//
// The encoders take 8-bit PCM unsigned, as 'raw ' and WAV hold it, and wider PCM signed
// and little-endian: signed 8-bit and big-endian sources are turned on the way in.
//
// A codec that does more than store PCM runs on a worker, a few pieces behind: what it
// makes of a piece is committed when later pieces come (or the track ends), the same
// whether a thread runs it or not.
#pragma once

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/export/AudioEncodeWorker.h"
#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/export/PendingChunks.h"
#include "qtml/export/TrackPlacement.h"

class CSoundPlacement : public ITrackPlacement {
public:
    // Below what anyone sees as lip-sync error, well above the jitter and rounding of
    // real sources, and minutes of a few ms/min of clock drift.
    static constexpr int64_t kToleranceMs = 40;

    CSoundPlacement(const CExportDataSource& source, const CExportSettings& settings, CTrackTable& table,
                    CPendingChunks& chunks);
    CSoundPlacement(const CSoundPlacement&) = delete;
    CSoundPlacement& operator=(const CSoundPlacement&) = delete;
    ~CSoundPlacement() override;

    void AskProperties() override;
    TimeValue NextTime() const override;
    double EndSeconds() const override;
    OSErr Place(const MovieExportGetDataParams& params) override;
    uint32_t LeftOut() const override { return m_leftOut; }
    OSErr Finish() override;
    bool Describe(CMovieTrack& track) const override;

private:
    OSErr LeaveOut()
    {
        ++m_leftOut;
        return noErr;
    }
    bool Start(const SoundDescription& description);
    // Whether the track can take PCM of this description at all.
    static bool IsPcm(const SoundDescription& description);
    int64_t ToFeed(int64_t sourceTime) const { return RescaleTime(sourceTime, m_feedScale, m_source.timeScale); }
    uint64_t End() const { return m_start + m_fed; }
    bool Feed(const uint8_t* pcm, uint32_t frames);
    bool FeedSilence(uint64_t frames);
    // The oldest piece the worker holds, into the track's chunks.
    bool CommitOldestPiece();
    int64_t NextPresentation() const;

    const CExportDataSource& m_source;
    const CExportSettings& m_settings;
    CTrackTable& m_table;
    CPendingChunks& m_chunks;

    // What the properties and the first sample decided.
    CAudioEncoderConfig m_audio;
    TimeScale m_mediaScale;
    TimeScale m_feedScale;  // frames per second of the PCM handed in
    bool m_bigEndian = false;
    bool m_signedBytes = false;  // 8-bit 'sowt' or 'twos'
    IAudioEncoder* m_encoder = nullptr;
    CAudioEncodeWorker* m_worker = nullptr;  // null: PCM is encoded as it comes
    uint64_t m_priming = 0;  // media units before the first that plays, known once open

    // The timeline: the empty edit in media units; where the first frame sits and how
    // many followed, in feed units.
    uint64_t m_emptyEdit = 0;
    uint64_t m_start = 0;
    uint64_t m_fed = 0;

    CGrowArray<uint8_t> m_scratch;  // turned PCM
    uint32_t m_leftOut = 0;
};
