#include "qtml/export/VideoEncodeWorker.h"

#include <cstring>
#include <new>

uint8_t* CVideoEncodeWorker::CCapturedSample::Reserve(uint32_t size)
{
    if (m_capacity < size) {
        m_room.reset(new (std::nothrow) uint8_t[size]);
        m_capacity = m_room ? size : 0;
    }
    return m_room.get();
}

bool CVideoEncodeWorker::CCapturedSample::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (m_committed || count == 0 || size > m_capacity)
        return false;
    m_bytes = m_room.get();
    m_size = size;
    m_count = count;
    m_duration = duration;
    m_sync = sync;
    m_committed = true;
    return true;
}

// The encoder gets back the storage of a sample taken over before.
bool CVideoEncodeWorker::CCapturedSample::CommitBytes(std::vector<uint8_t>& bytes, uint32_t duration, bool sync)
{
    if (m_committed)
        return false;
    m_taken.swap(bytes);
    m_bytes = m_taken.data();
    m_size = static_cast<uint32_t>(m_taken.size());
    m_count = 1;
    m_duration = duration;
    m_sync = sync;
    m_committed = true;
    return true;
}

bool CVideoEncodeWorker::CCapturedSample::ReplayInto(ISampleWriter& out) const
{
    uint8_t* dest = out.Reserve(m_size);
    if (dest == nullptr)
        return false;
    std::memcpy(dest, m_bytes, m_size);
    return out.Commit(m_size, m_count, m_duration, m_sync);
}

// Preparing ahead needs room for as many frames as can be in flight, here 3; a threaded encoder
// that holds fewer gets copied frames instead.
CVideoEncodeWorker::CVideoEncodeWorker(IVideoEncoder& encoder, bool threaded)
    : m_encoder(encoder),
      m_prepares(threaded && encoder.PreparedFrames() >= kFramesAhead),
      m_worker(kFramesAhead, *this, threaded)
{
}

// The planes side by side, each row as wide as its pixels.
bool CVideoEncodeWorker::CopyFrame(const CVideoFrame& frame, CSlot& slot)
{
    const bool planar = frame.format == VideoFrameFormat::kI420;
    const int planes = planar ? 3 : 1;
    size_t rowBytes[CVideoFrame::kMaxPlanes] = {};
    int32_t rows[CVideoFrame::kMaxPlanes] = {};
    size_t total = 0;
    for (int p = 0; p < planes; ++p) {
        // Planes after the first have half the row bytes and half the rows: luma rows of 640 bytes
        // by 480 rows give 307200 + 2 * 76800 = 460800 bytes.
        rowBytes[p] = static_cast<size_t>(VideoFrameRowBytes(frame.format, frame.width)) / (p > 0 ? 2 : 1);
        rows[p] = p > 0 ? frame.height / 2 : frame.height;
        total += rowBytes[p] * static_cast<size_t>(rows[p]);
    }
    if (slot.capacity < total) {
        slot.pixels.reset(new (std::nothrow) uint8_t[total]);
        slot.capacity = slot.pixels ? total : 0;
        if (!slot.pixels)
            return false;
    }
    slot.frame = frame;
    uint8_t* at = slot.pixels.get();
    for (int p = 0; p < planes; ++p) {
        slot.frame.planes[p] = at;
        slot.frame.strides[p] = static_cast<int32_t>(rowBytes[p]);
        const uint8_t* row = frame.planes[p];
        // Rows without padding go in one copy. A negative stride becomes a huge size_t here, so it
        // takes the row loop, which can step backwards.
        if (static_cast<size_t>(frame.strides[p]) == rowBytes[p]) {
            std::memcpy(at, row, rowBytes[p] * static_cast<size_t>(rows[p]));
            at += rowBytes[p] * static_cast<size_t>(rows[p]);
            continue;
        }
        for (int32_t y = 0; y < rows[p]; ++y, row += frame.strides[p], at += rowBytes[p])
            std::memcpy(at, row, rowBytes[p]);
    }
    return true;
}

void CVideoEncodeWorker::RunJob(int slot)
{
    CSlot& job = m_slots[slot];
    job.sample.Clear();
    // EncodePrepared is handed no frame, so jobs must run in the order PrepareFrame was called.
    job.succeeded = m_prepares ? m_encoder.EncodePrepared(job.sample) : m_encoder.EncodeFrame(job.frame, job.sample);
}

bool CVideoEncodeWorker::Submit(const CVideoFrame& frame)
{
    if (m_worker.IsFull())
        return false;
    CSlot& slot = m_slots[m_worker.NextSlot()];
    if (!m_worker.IsThreaded())
        slot.frame = frame;  // encoded at once: the frame need not outlive the call
    else if (m_prepares ? !m_encoder.PrepareFrame(frame) : !CopyFrame(frame, slot))
        return false;
    m_worker.Submit();
    return true;
}

bool CVideoEncodeWorker::CommitOldest(ISampleWriter& out, bool& committed)
{
    committed = false;
    if (m_worker.InFlight() == 0)
        return false;
    // The retired slot can still be read here, because it is refilled only by a later Submit.
    const CSlot& slot = m_slots[m_worker.RetireOldest()];
    if (!slot.succeeded)
        return false;
    if (!slot.sample.IsCommitted())
        return true;
    committed = true;
    return slot.sample.ReplayInto(out);
}
