// Runs a video encoder a few frames behind the export, on a thread of its own: each
// frame is copied in (a source's data is valid only until its next call), encoded on
// the worker into a sample of its own (the buffer the encoder coded it in, taken over),
// and handed back oldest first, for the exporter to commit once the frame's duration
// is final: the one copy of its bytes before the file. The encoder sees the same frames in
// the same order whether or not a thread runs it, so the samples are the same; without
// a thread each frame is encoded as it comes, on the caller's thread. An encoder that
// prepares frames ahead (IVideoEncoder::PrepareFrame) reads each frame on the caller's
// thread in place of the copy: its conversion is the copy.
//
// Only the worker touches the encoder while frames are in flight: the owner asks the
// encoder anything else once the worker is empty.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qtml/codecs/VideoEncoder.h"
#include "qtml/codecs/VideoFrame.h"
#include "qtml/file/InOrderWorker.h"
#include "qtml/file/SampleWriter.h"

class CVideoEncodeWorker final : private CInOrderWorker::IJobs {
public:
    // Frames in flight at most: enough to ride over a frame that takes longer than most.
    static constexpr int kFramesAhead = 3;

    CVideoEncodeWorker(IVideoEncoder& encoder, bool threaded);
    CVideoEncodeWorker(const CVideoEncodeWorker&) = delete;
    CVideoEncodeWorker& operator=(const CVideoEncodeWorker&) = delete;

    int InFlight() const { return m_worker.InFlight(); }
    // Takes a copy of the frame; the caller commits the oldest first when kFramesAhead
    // are in flight. False when memory is short.
    bool Submit(const CVideoFrame& frame);
    // Waits for the oldest frame and commits its sample into out; committed is false
    // for a frame the encoder dropped. False when the encoder or out failed.
    bool CommitOldest(ISampleWriter& out, bool& committed);

private:
    // What the encoder committed for one frame: at most one sample.
    class CCapturedSample : public ISampleWriter {
    public:
        uint8_t* Reserve(uint32_t size) override;
        bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) override;
        bool CommitBytes(std::vector<uint8_t>& bytes, uint32_t duration, bool sync) override;
        void Clear() { m_committed = false; }
        bool ReplayInto(ISampleWriter& out) const;
        bool IsCommitted() const { return m_committed; }

    private:
        std::unique_ptr<uint8_t[]> m_room;  // what Reserve hands out
        uint32_t m_capacity = 0;
        std::vector<uint8_t> m_taken;  // what CommitBytes took over
        const uint8_t* m_bytes = nullptr;  // the sample: in m_room or m_taken
        uint32_t m_size = 0;
        uint32_t m_count = 0;
        uint32_t m_duration = 0;
        bool m_sync = false;
        bool m_committed = false;
    };
    struct CSlot {
        std::unique_ptr<uint8_t[]> pixels;
        size_t capacity = 0;
        CVideoFrame frame;
        CCapturedSample sample;
        bool succeeded = false;
    };

    static bool CopyFrame(const CVideoFrame& frame, CSlot& slot);
    // Encodes the frame in slot.
    void RunJob(int slot) override;

    IVideoEncoder& m_encoder;
    bool m_prepares;  // the encoder prepares frames on the caller's thread
    CSlot m_slots[kFramesAhead];
    CInOrderWorker m_worker;  // last, so that it stops before the slots go
};
