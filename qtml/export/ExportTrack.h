// One data source during an export from procedures: asks its properties, pulls its
// samples and has its media's placement put them on the track's timeline, encoded into
// pending chunks, which the export writes out in time order with the other tracks'
// chunks.
#pragma once

#include <cstdint>

#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/export/PendingChunks.h"
#include "qtml/export/TrackPlacement.h"
#include "qtml/file/MovieFileWriter.h"
#include "qtml/file/TrackTable.h"

class CExportTrack {
public:
    CExportTrack(const CExportDataSource& source, const CExportSettings& settings);
    CExportTrack(const CExportTrack&) = delete;
    CExportTrack& operator=(const CExportTrack&) = delete;
    ~CExportTrack();

    // False when no memory could be had for the track's placement.
    bool IsReady() const { return m_placement != nullptr; }
    void AskProperties() { m_placement->AskProperties(); }
    // Asks for the sample that follows what the track has and places it; the answer -39,
    // any other failure, or a sample that cannot be written finishes the track.
    void PullNext();
    // What the encoder still holds; once, when the track ends or after the last pull.
    void Finish();

    bool IsFinished() const { return m_finished; }
    bool IsVideo() const { return m_source.trackType == VideoMediaType; }
    // Where the track's placed samples end, in seconds.
    double EndSeconds() const { return m_placement->EndSeconds(); }
    // noErr, or why the track ended early: paramErr for samples we cannot write,
    // memFullErr when memory ran out.
    OSErr Failure() const { return m_failure; }
    // How many answers of the procedure were left out as malformed.
    uint32_t LeftOut() const { return m_placement->LeftOut(); }

    CPendingChunks& Chunks() { return m_chunks; }
    const CPendingChunks& Chunks() const { return m_chunks; }

    // False for a track that never placed a sample: it has nothing for the file.
    bool Describe(CMovieTrack& track) const;

private:
    void Fail(OSErr reason);

    CExportDataSource m_source;
    CExportSettings m_settings;
    bool m_finished = false;
    bool m_flushed = false;
    OSErr m_failure = noErr;
    CTrackTable m_table;
    CPendingChunks m_chunks;
    ITrackPlacement* m_placement;
};
