// Video on its track: the source's frames encoded one by one, each lasting until the
// next one's time. A frame that starts after the previous one ends lengthens it; one
// that starts earlier shortens it, never below one time unit. A track whose first frame
// comes late starts with an empty edit. A codec that writes fewer frames a second than
// the source has places its frames on an even grid of its own rate, each output time
// taking the source frame nearest to it, so that every frame lasts the same and the
// stream's own clock agrees with the track's.
//
// A codec that does more than move pixels runs on a worker, a few frames behind: a
// frame is committed once the next one has come (or the track ends), when its duration
// is final, so what is written does not depend on how far the worker has got.
#pragma once

#include "qtml/codecs/VideoEncoder.h"
#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/export/PendingChunks.h"
#include "qtml/export/TrackPlacement.h"
#include "qtml/export/VideoEncodeWorker.h"

class CVideoPlacement : public ITrackPlacement {
public:
    CVideoPlacement(const CExportDataSource& source, const CExportSettings& settings, CTrackTable& table,
                    CPendingChunks& chunks);
    CVideoPlacement(const CVideoPlacement&) = delete;
    CVideoPlacement& operator=(const CVideoPlacement&) = delete;
    ~CVideoPlacement() override;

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
    bool Start(const ImageDescription& description, VideoFrameFormat format, int64_t frameDuration);
    int64_t ToMedia(int64_t sourceTime) const { return RescaleTime(sourceTime, m_mediaScale, m_source.timeScale); }
    // Frames handed to the worker and not yet committed, oldest first.
    struct CHeldFrame {
        uint64_t start;
        uint32_t duration;
    };
    uint64_t End() const;
    bool HasLast() const { return m_heldCount > 0 || m_table.SampleCount() > 0; }
    // The start of the last frame placed, and how long it lasts now.
    int64_t LastStart() const;
    void RetimeLast(int64_t lasting);
    CHeldFrame& Newest() { return m_held[(m_heldFirst + m_heldCount - 1) % CVideoEncodeWorker::kFramesAhead]; }
    const CHeldFrame& Newest() const { return m_held[(m_heldFirst + m_heldCount - 1) % CVideoEncodeWorker::kFramesAhead]; }
    OSErr CommitOldest();
    // Whether the frame at that media time goes onto the output rate's grid, and where
    // and for how long; false when it is left out.
    bool OnGrid(int64_t at, int64_t duration, int64_t& placed, int64_t& lasting);
    int64_t GridTime(int64_t index) const;
    static double GridPeriod(TimeScale scale, Fixed rate);
    void Retime(int64_t lasting);

    const CExportDataSource& m_source;
    const CExportSettings& m_settings;
    CTrackTable& m_table;
    CPendingChunks& m_chunks;

    // What the properties and the first frame decided.
    CVideoEncoderConfig m_video;
    Fixed m_displayWidth = 0;
    Fixed m_displayHeight = 0;
    TimeScale m_mediaScale;
    IVideoEncoder* m_encoder = nullptr;
    CVideoEncodeWorker* m_worker = nullptr;  // null: frames are encoded as they come
    CHeldFrame m_held[CVideoEncodeWorker::kFramesAhead];
    int m_heldFirst = 0;
    int m_heldCount = 0;
    uint64_t m_emptyEdit = 0;  // media units before the first frame
    double m_keptRate = 0.0;   // frames per second kept of a faster source; 0: all of them
    double m_gridPeriod = 0.0;  // media units between output times
    int64_t m_gridOrigin = 0;   // the first output time
    int64_t m_gridCount = 0;    // output times given out so far
    int64_t m_previousSourceAt = 0;
    bool m_hasPreviousSource = false;
    uint32_t m_leftOut = 0;
};
