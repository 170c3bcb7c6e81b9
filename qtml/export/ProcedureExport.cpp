#include "qtml/export/ProcedureExport.h"

#include <new>

#include "qtml/export/ExportThreads.h"

CProcedureExport::CProcedureExport(const CExportSettings& settings, uint64_t largeFileThreshold)
    : m_settings(settings), m_file(largeFileThreshold, settings.fastStart, settings.threeGpp2, CExportThreads::Count() > 1)
{
}

CProcedureExport::~CProcedureExport()
{
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        delete m_tracks[i];
}

bool CProcedureExport::AddTrack(const CExportDataSource& source)
{
    CExportTrack* track = new (std::nothrow) CExportTrack(source, m_settings);
    // A track that fails here is not in m_tracks, so the destructor would not reach it; it is
    // deleted at once.
    if (track == nullptr || !track->IsReady() || !m_tracks.Append(track)) {
        delete track;
        return false;
    }
    return true;
}

QTMLLeftOutSamples CProcedureExport::LeftOut() const
{
    QTMLLeftOutSamples leftOut = {};
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        (m_tracks[i]->IsVideo() ? leftOut.videoFrames : leftOut.soundBuffers) += m_tracks[i]->LeftOut();
    return leftOut;
}

CExportTrack* CProcedureExport::NextTrack() const
{
    CExportTrack* next = nullptr;
    for (size_t i = 0; i < m_tracks.Count(); ++i) {
        CExportTrack* track = m_tracks[i];
        if (track->IsFinished())
            continue;
        // The comparison is strict, so among equals of the same kind the track added first stays
        // chosen.
        if (next == nullptr || track->EndSeconds() < next->EndSeconds() ||
            (track->EndSeconds() == next->EndSeconds() && track->IsVideo() && !next->IsVideo()))
            next = track;
    }
    return next;
}

size_t CProcedureExport::PendingBytes() const
{
    size_t bytes = 0;
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        bytes += m_tracks[i]->Chunks().Bytes();
    return bytes;
}

// The chunk comes next in time order and nothing can come before it: no other track
// that goes on has committed samples only up to an earlier time.
bool CProcedureExport::IsReady(size_t track, size_t chunk) const
{
    const CPendingChunks& chunks = m_tracks[track]->Chunks();
    if (!chunks.IsClosed(chunk))
        return false;
    const double start = chunks.SecondsOf(chunks.At(chunk).start);
    for (size_t i = 0; i < m_tracks.Count(); ++i) {
        // Another track that ends exactly at start does not hold the chunk back: a chunk at 2.0 s
        // waits for a track at 1.8 s, not for one at 2.0 s.
        if (i != track && !m_tracks[i]->IsFinished() && m_tracks[i]->Chunks().EndSeconds() < start)
            return false;
    }
    return true;
}

// Earliest start first; on a tie, video first, then the order the tracks were added.
bool CProcedureExport::WritePendingChunks(bool all)
{
    const size_t trackCount = m_tracks.Count();
    for (size_t i = 0; i < trackCount; ++i)
        m_nextChunk[i] = 0;
    bool written = true;
    for (;;) {
        size_t best = trackCount;
        double bestStart = 0;
        for (size_t i = 0; i < trackCount; ++i) {
            const CPendingChunks& chunks = m_tracks[i]->Chunks();
            if (m_nextChunk[i] >= chunks.Count())
                continue;
            double start = chunks.SecondsOf(chunks.At(m_nextChunk[i]).start);
            if (best == trackCount || start < bestStart ||
                (start == bestStart && m_tracks[i]->IsVideo() && !m_tracks[best]->IsVideo())) {
                best = i;
                bestStart = start;
            }
        }
        // When the earliest chunk is not ready, no later one may pass it, so the whole pass ends.
        if (best == trackCount || (!all && !IsReady(best, m_nextChunk[best])))
            break;
        if (written)
            written = m_tracks[best]->Chunks().Write(m_nextChunk[best], m_file);
        // Counted even after a failed write, so that the loop still ends and the chunk is dropped.
        ++m_nextChunk[best];
    }
    for (size_t i = 0; i < trackCount; ++i)
        m_tracks[i]->Chunks().DropWritten(m_nextChunk[i]);
    return written;
}

OSErr CProcedureExport::Run(const char* path)
{
    if (m_tracks.IsEmpty())
        return paramErr;
    if (m_nextChunk.Extend(m_tracks.Count()) == nullptr)
        return memFullErr;
    if (!m_file.Create(path)) {
        COutputFile::PassToCaller(m_file.Error());
        return ioErr;
    }
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        m_tracks[i]->AskProperties();

    // A track that fails ends the export: the others would be pulled for nothing.
    bool written = true;
    while (written) {
        CExportTrack* track = NextTrack();
        if (track == nullptr)
            break;
        track->PullNext();
        if (track->Failure() != noErr)
            break;
        written = WritePendingChunks(PendingBytes() >= kMaxPendingBytes);
    }
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        m_tracks[i]->Finish();
    written = WritePendingChunks(true) && written;

    OSErr failure = noErr;
    for (size_t i = 0; i < m_tracks.Count() && failure == noErr; ++i)
        failure = m_tracks[i]->Failure();
    // A failed run keeps no file: a movie without the track that failed, or cut short
    // where a source broke off, is not the one asked for.
    if (failure == noErr) {
        CGrowArray<CMovieTrack> described;
        for (size_t i = 0; i < m_tracks.Count(); ++i) {
            CMovieTrack track;
            if (m_tracks[i]->Describe(track) && !described.Append(track))
                written = false;
        }
        written = m_file.Finish(described.Data(), described.Count()) && written;
        if (written && m_settings.maxSize > 0 && m_file.Size() > m_settings.maxSize)
            failure = fsDataTooBigErr;
    }
    const uint32_t fileError = m_file.Error();
    if (!written)
        failure = m_file.DiskFull() ? dskFulErr : ioErr;
    if (failure != noErr)
        m_file.Discard(path);
    if (failure == ioErr)
        COutputFile::PassToCaller(fileError);
    return failure;
}
