// One export from procedures: pulls every track, always the unfinished one furthest
// behind in time (video first on a tie), and writes the encoded samples as chunks of at
// most a second, interleaved in the order of their start on the timeline, then the
// movie box. Returns when the file is complete and closed. A file over the settings'
// size limit is not kept: the run fails with fsDataTooBigErr. The length of a run is
// known only once its sources have given all of it, so the rates that fit the limit are
// the host's to choose.
#pragma once

#include "qtml/export/ExportDataSource.h"
#include "qtml/export/ExportSettings.h"
#include "qtml/export/ExportTrack.h"
#include "qtml/file/GrowArray.h"
#include "qtml/file/MovieFileWriter.h"

class CProcedureExport {
public:
    CProcedureExport(const CExportSettings& settings, uint64_t largeFileThreshold);
    CProcedureExport(const CProcedureExport&) = delete;
    CProcedureExport& operator=(const CProcedureExport&) = delete;
    ~CProcedureExport();

    bool AddTrack(const CExportDataSource& source);
    OSErr Run(const char* path);
    // The answers of the data procedures that Run left out, by kind of track.
    QTMLLeftOutSamples LeftOut() const;

private:
    // A chunk is written once it is complete and no track can still make one that
    // starts before it; all pending chunks sooner when their bytes reach kMaxPendingBytes.
    static constexpr size_t kMaxPendingBytes = 32u << 20;

    CExportTrack* NextTrack() const;
    size_t PendingBytes() const;
    // Writes pending chunks, earliest start first: those that are ready, or all.
    bool WritePendingChunks(bool all);
    bool IsReady(size_t track, size_t chunk) const;

    CExportSettings m_settings;
    CMovieFileWriter m_file;
    CGrowArray<CExportTrack*> m_tracks;
    CGrowArray<size_t> m_nextChunk;  // per track, while writing: its first chunk not written
};
