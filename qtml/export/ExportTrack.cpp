#include "qtml/export/ExportTrack.h"

#include <cstring>
#include <new>

#include "qtml/export/SoundPlacement.h"
#include "qtml/export/VideoPlacement.h"

CExportTrack::CExportTrack(const CExportDataSource& source, const CExportSettings& settings)
    : m_source(source), m_settings(settings), m_chunks(m_table, source.timeScale)
{
    if (IsVideo())
        m_placement = new (std::nothrow) CVideoPlacement(m_source, m_settings, m_table, m_chunks);
    else
        m_placement = new (std::nothrow) CSoundPlacement(m_source, m_settings, m_table, m_chunks);
}

CExportTrack::~CExportTrack()
{
    delete m_placement;
}

void CExportTrack::Fail(OSErr reason)
{
    if (m_failure == noErr)
        m_failure = reason;
    m_finished = true;
}

void CExportTrack::PullNext()
{
    if (m_finished)
        return;
    MovieExportGetDataParams params;
    std::memset(&params, 0, sizeof params);
    params.recordSize = sizeof params;
    params.trackID = m_source.trackId;
    params.sourceTimeScale = m_source.timeScale;
    params.requestedTime = m_placement->NextTime();
    params.requestedSampleCount = IsVideo() ? 1 : m_source.timeScale;
    // A track that ends commits what its encoder holds at once, so that its last chunk
    // need not wait for the other tracks to end. Any answer but no more data is the
    // source's failure, and the export's.
    const OSErr answer = m_source.dataProc(m_source.refCon, &params);
    if (answer != noErr) {
        if (answer != eofErr)
            Fail(answer);
        Finish();
        return;
    }
    OSErr placed = m_placement->Place(params);
    if (placed != noErr) {
        Fail(placed);
        Finish();
    }
}

void CExportTrack::Finish()
{
    // Tests m_flushed, not m_finished, because Fail has already set the latter when a placement
    // fails and the flush must still run.
    if (m_flushed)
        return;
    m_flushed = true;
    OSErr flushed = m_placement->Finish();
    if (flushed != noErr)
        Fail(flushed);
    // Comes after the flush, which may still commit samples.
    m_chunks.Close();
    m_finished = true;
}

bool CExportTrack::Describe(CMovieTrack& track) const
{
    return m_table.SampleCount() > 0 && m_placement->Describe(track);
}
