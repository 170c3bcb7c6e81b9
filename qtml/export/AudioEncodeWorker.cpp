#include "qtml/export/AudioEncodeWorker.h"

#include <cstring>

uint8_t* CAudioEncodeWorker::CCapturedSamples::Reserve(uint32_t size)
{
    // Bytes reserved but never committed go first: with 100 committed and 40 abandoned,
    // Reserve(60) leaves 160 bytes.
    m_bytes.Truncate(m_committed);
    return m_bytes.Extend(size);
}

bool CAudioEncodeWorker::CCapturedSamples::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0 || m_committed + size > m_bytes.Count() ||
        !m_commits.Append(CCommit{size, count, duration, sync, false}))
        return false;
    m_committed += size;
    return true;
}

// The encoder gets back the storage of a sample taken over for an earlier piece.
bool CAudioEncodeWorker::CCapturedSamples::CommitBytes(std::vector<uint8_t>& bytes, uint32_t duration, bool sync)
{
    const uint32_t size = static_cast<uint32_t>(bytes.size());
    if (!m_commits.Append(CCommit{size, 1, duration, sync, true}))
        return false;
    if (m_takenCount == m_taken.size())
        m_taken.emplace_back();
    m_taken[m_takenCount++].swap(bytes);
    return true;
}

void CAudioEncodeWorker::CCapturedSamples::Clear()
{
    m_bytes.Clear();
    m_committed = 0;
    m_commits.Clear();
    m_takenCount = 0;
}

bool CAudioEncodeWorker::CCapturedSamples::ReplayInto(ISampleWriter& out) const
{
    size_t at = 0;
    size_t taken = 0;
    for (size_t i = 0; i < m_commits.Count(); ++i) {
        const CCommit& commit = m_commits[i];
        uint8_t* dest = out.Reserve(commit.size);
        if (dest == nullptr)
            return false;
        if (commit.taken) {
            std::memcpy(dest, m_taken[taken++].data(), commit.size);
        } else {
            std::memcpy(dest, m_bytes.Data() + at, commit.size);
            at += commit.size;
        }
        if (!out.Commit(commit.size, commit.count, commit.duration, commit.sync))
            return false;
    }
    return true;
}

CAudioEncodeWorker::CAudioEncodeWorker(IAudioEncoder& encoder, bool threaded)
    : m_encoder(encoder), m_worker(kPiecesAhead, *this, threaded)
{
}

void CAudioEncodeWorker::RunJob(int slot)
{
    CPiece& piece = m_pieces[slot];
    // Slots are reused, so the previous piece's samples must go before encoding.
    piece.samples.Clear();
    piece.succeeded = m_encoder.Encode(piece.pcm.Data(), piece.frames, piece.samples);
}

bool CAudioEncodeWorker::Submit(const uint8_t* pcm, uint32_t frames, size_t bytes)
{
    // A full worker also gives false, before anything is copied.
    if (m_worker.IsFull())
        return false;
    CPiece& piece = m_pieces[m_worker.NextSlot()];
    piece.pcm.Clear();
    if (!piece.pcm.Append(pcm, bytes))
        return false;
    piece.frames = frames;
    m_worker.Submit();
    return true;
}

bool CAudioEncodeWorker::CommitOldest(ISampleWriter& out)
{
    if (m_worker.InFlight() == 0)
        return false;
    const CPiece& piece = m_pieces[m_worker.RetireOldest()];
    return piece.succeeded && piece.samples.ReplayInto(out);
}
