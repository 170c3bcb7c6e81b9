// Runs an audio encoder a few pieces of PCM behind the export, on a thread of its own:
// each piece is copied in (a source's data is valid only until its next call), encoded
// on the worker into samples of its own (buffers the encoder coded them in are taken
// over), and handed back oldest first for the exporter to commit. The encoder sees the same PCM in the same pieces whether or not a thread
// runs it, so the samples are the same; without a thread each piece is encoded as it
// comes, on the caller's thread, and committed as late as with one.
//
// Only the worker touches the encoder while pieces are in flight: the owner asks the
// encoder anything else, or flushes it, once the worker is empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qtml/codecs/AudioEncoder.h"
#include "qtml/file/GrowArray.h"
#include "qtml/file/InOrderWorker.h"
#include "qtml/file/SampleWriter.h"

class CAudioEncodeWorker final : private CInOrderWorker::IJobs {
public:
    // Pieces in flight at most.
    static constexpr int kPiecesAhead = 4;

    CAudioEncodeWorker(IAudioEncoder& encoder, bool threaded);
    CAudioEncodeWorker(const CAudioEncodeWorker&) = delete;
    CAudioEncodeWorker& operator=(const CAudioEncodeWorker&) = delete;

    int InFlight() const { return m_worker.InFlight(); }
    // Takes a copy of frames of PCM, bytes long; the caller commits the oldest first when
    // kPiecesAhead are in flight. False when memory is short.
    bool Submit(const uint8_t* pcm, uint32_t frames, size_t bytes);
    // Waits for the oldest piece and commits what the encoder made of it into out, in
    // the order it committed it. False when the encoder or out failed.
    bool CommitOldest(ISampleWriter& out);

private:
    // What the encoder committed for one piece, in order.
    class CCapturedSamples : public ISampleWriter {
    public:
        uint8_t* Reserve(uint32_t size) override;
        bool Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync) override;
        bool CommitBytes(std::vector<uint8_t>& bytes, uint32_t duration, bool sync) override;
        void Clear();
        bool ReplayInto(ISampleWriter& out) const;

    private:
        struct CCommit {
            uint32_t size;
            uint32_t count;
            uint32_t duration;
            bool sync;
            bool taken;  // its bytes are the next of m_taken, not the next in m_bytes
        };
        CGrowArray<uint8_t> m_bytes;
        size_t m_committed = 0;
        CGrowArray<CCommit> m_commits;
        std::vector<std::vector<uint8_t>> m_taken;  // kept with their storage for the next piece
        size_t m_takenCount = 0;
    };
    struct CPiece {
        CGrowArray<uint8_t> pcm;
        uint32_t frames = 0;
        CCapturedSamples samples;
        bool succeeded = false;
    };

    // Encodes the piece in slot.
    void RunJob(int slot) override;

    IAudioEncoder& m_encoder;
    CPiece m_pieces[kPiecesAhead];
    CInOrderWorker m_worker;  // last, so that it stops before the pieces go
};
