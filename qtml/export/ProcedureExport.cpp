#include "qtml/export/ProcedureExport.h"

#include <cmath>
#include <new>

namespace {

constexpr OSErr ioErr = -36;

}  // namespace

CProcedureExport::CProcedureExport(const CExportSettings& settings, uint64_t largeFileThreshold)
    : m_settings(settings), m_file(largeFileThreshold)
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
    if (track == nullptr || !track->IsReady() || !m_tracks.Append(track)) {
        delete track;
        return false;
    }
    return true;
}

CExportTrack* CProcedureExport::NextTrack() const
{
    CExportTrack* next = nullptr;
    for (size_t i = 0; i < m_tracks.Count(); ++i) {
        CExportTrack* track = m_tracks[i];
        if (track->IsFinished())
            continue;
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

// Earliest start first; on a tie, video first, then the order the tracks were added.
bool CProcedureExport::WritePendingChunks(double limit)
{
    const size_t trackCount = m_tracks.Count();
    CGrowArray<size_t> nextChunk;
    if (nextChunk.Extend(trackCount) == nullptr)
        return false;
    for (size_t i = 0; i < trackCount; ++i)
        nextChunk[i] = 0;
    bool written = true;
    for (;;) {
        size_t best = trackCount;
        double bestStart = 0;
        for (size_t i = 0; i < trackCount; ++i) {
            const CPendingChunks& chunks = m_tracks[i]->Chunks();
            if (nextChunk[i] >= chunks.Count())
                continue;
            double start = chunks.SecondsOf(chunks.At(nextChunk[i]).start);
            if (best == trackCount || start < bestStart ||
                (start == bestStart && m_tracks[i]->IsVideo() && !m_tracks[best]->IsVideo())) {
                best = i;
                bestStart = start;
            }
        }
        if (best == trackCount || bestStart >= limit)
            break;
        if (written)
            written = m_tracks[best]->Chunks().Write(nextChunk[best], m_file);
        ++nextChunk[best];
    }
    for (size_t i = 0; i < trackCount; ++i)
        m_tracks[i]->Chunks().DropWritten(nextChunk[i]);
    return written;
}

OSErr CProcedureExport::Run(const char* path)
{
    if (m_tracks.IsEmpty())
        return paramErr;
    if (!m_file.Create(path))
        return ioErr;
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        m_tracks[i]->AskProperties();

    bool written = true;
    double windowEnd = kWindowSeconds;
    while (written) {
        CExportTrack* track = NextTrack();
        if (track == nullptr)
            break;
        // Every track has passed the window's end: its chunks are complete.
        if (track->EndSeconds() >= windowEnd) {
            double windowStart = std::floor(track->EndSeconds() / kWindowSeconds) * kWindowSeconds;
            written = WritePendingChunks(windowStart);
            windowEnd = windowStart + kWindowSeconds;
        }
        track->PullNext();
        if (PendingBytes() >= kMaxPendingBytes)
            written = written && WritePendingChunks(HUGE_VAL);
    }
    for (size_t i = 0; i < m_tracks.Count(); ++i)
        m_tracks[i]->Finish();
    written = written && WritePendingChunks(HUGE_VAL);

    CGrowArray<CMovieTrack> described;
    for (size_t i = 0; i < m_tracks.Count(); ++i) {
        CMovieTrack track;
        if (m_tracks[i]->Describe(track) && !described.Append(track))
            written = false;
    }
    bool finished = m_file.Finish(described.Data(), described.Count());
    if (!written || !finished)
        return ioErr;
    for (size_t i = 0; i < m_tracks.Count(); ++i) {
        if (m_tracks[i]->Failure() != noErr)
            return m_tracks[i]->Failure();
    }
    return noErr;
}
