// One export from procedures: pulls every track, always the unfinished one furthest
// behind in time (video first on a tie), and writes the encoded samples as chunks of at
// most about a second, interleaved in time order, then the movie box. Returns when the
// file is complete and closed.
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

private:
    // The chunks of a window are written once every track has passed its end; all of
    // them sooner when the pending bytes of all tracks reach kMaxPendingBytes.
    static constexpr double kWindowSeconds = 1.0;
    static constexpr size_t kMaxPendingBytes = 32u << 20;

    CExportTrack* NextTrack() const;
    size_t PendingBytes() const;
    // Writes the pending chunks that start before limit (seconds).
    bool WritePendingChunks(double limit);

    CExportSettings m_settings;
    CMovieFileWriter m_file;
    CGrowArray<CExportTrack*> m_tracks;
};
