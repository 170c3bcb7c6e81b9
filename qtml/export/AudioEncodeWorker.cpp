#include "qtml/export/AudioEncodeWorker.h"

#include <cstring>

uint8_t* CAudioEncodeWorker::CCapturedSamples::Reserve(uint32_t size)
{
    m_bytes.Truncate(m_committed);
    return m_bytes.Extend(size);
}

bool CAudioEncodeWorker::CCapturedSamples::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0 || m_committed + size > m_bytes.Count() || !m_commits.Append(CCommit{size, count, duration, sync}))
        return false;
    m_committed += size;
    return true;
}

void CAudioEncodeWorker::CCapturedSamples::Clear()
{
    m_bytes.Clear();
    m_committed = 0;
    m_commits.Clear();
}

bool CAudioEncodeWorker::CCapturedSamples::ReplayInto(ISampleWriter& out) const
{
    size_t at = 0;
    for (size_t i = 0; i < m_commits.Count(); ++i) {
        const CCommit& commit = m_commits[i];
        uint8_t* dest = out.Reserve(commit.size);
        if (dest == nullptr)
            return false;
        std::memcpy(dest, m_bytes.Data() + at, commit.size);
        if (!out.Commit(commit.size, commit.count, commit.duration, commit.sync))
            return false;
        at += commit.size;
    }
    return true;
}

CAudioEncodeWorker::CAudioEncodeWorker(IAudioEncoder& encoder, bool threaded) : m_encoder(encoder)
{
    if (threaded)
        m_thread = std::thread([this] { Run(); });
}

CAudioEncodeWorker::~CAudioEncodeWorker()
{
    if (!m_thread.joinable())
        return;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stopping = true;
    }
    m_submitted.notify_one();
    m_thread.join();
}

void CAudioEncodeWorker::Encode(CPiece& piece)
{
    piece.samples.Clear();
    piece.succeeded = m_encoder.Encode(piece.pcm.Data(), piece.frames, piece.samples);
}

bool CAudioEncodeWorker::Submit(const uint8_t* pcm, uint32_t frames, size_t bytes)
{
    if (m_count == kPiecesAhead)
        return false;
    CPiece& piece = m_pieces[(m_head + m_count) % kPiecesAhead];
    piece.pcm.Clear();
    if (!piece.pcm.Append(pcm, bytes))
        return false;
    piece.frames = frames;
    ++m_count;
    if (!m_thread.joinable()) {
        Encode(piece);
        piece.encoded = true;
        return true;
    }
    {
        std::lock_guard<std::mutex> guard(m_lock);
        piece.encoded = false;
        ++m_queued;
    }
    m_submitted.notify_one();
    return true;
}

bool CAudioEncodeWorker::CommitOldest(ISampleWriter& out)
{
    if (m_count == 0)
        return false;
    CPiece& piece = m_pieces[m_head];
    if (m_thread.joinable()) {
        std::unique_lock<std::mutex> guard(m_lock);
        m_encoded.wait(guard, [&piece] { return piece.encoded; });
    }
    m_head = (m_head + 1) % kPiecesAhead;
    --m_count;
    return piece.succeeded && piece.samples.ReplayInto(out);
}

void CAudioEncodeWorker::Run()
{
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_submitted.wait(guard, [this] { return m_queued > 0 || m_stopping; });
        if (m_stopping)
            return;
        CPiece& piece = m_pieces[m_next];
        guard.unlock();
        Encode(piece);
        guard.lock();
        piece.encoded = true;
        --m_queued;
        m_next = (m_next + 1) % kPiecesAhead;
        m_encoded.notify_one();
    }
}
