// Appends chunks to the output file on a thread of its own, so that the export goes on
// pulling and encoding while the system takes the bytes. The worker takes each chunk's
// buffer over and hands back an empty one in its place, the storage of a chunk it wrote
// earlier, so that no byte is copied and buffers go round instead of being made anew. At
// most kChunksAhead wait at a time (the caller waits for room beyond that, so memory
// stays flat), and they reach the file in the order they came. Without a thread each
// chunk is appended at once. Only the worker touches the file until Drain answers.
#pragma once

#include <cstdint>

#include "qtml/file/GrowArray.h"
#include "qtml/file/InOrderWorker.h"
#include "qtml/file/OutputFile.h"

class CAppendWorker final : private CInOrderWorker::IJobs {
public:
    static constexpr int kChunksAhead = 2;

    CAppendWorker(COutputFile& file, bool threaded);
    CAppendWorker(const CAppendWorker&) = delete;
    CAppendWorker& operator=(const CAppendWorker&) = delete;
    ~CAppendWorker();

    // Takes the bytes and leaves bytes empty, with storage of its own to reuse. False
    // once an earlier append is known to have failed (at most kChunksAhead appends after
    // it); bytes are then left as they were.
    bool Append(CGrowArray<uint8_t>& bytes);
    // Waits until every chunk is in the file; false when any append failed.
    bool Drain();

private:
    struct CChunk {
        CGrowArray<uint8_t> bytes;
        bool appended = false;
    };

    // Appends the chunk in slot, unless one before it failed.
    void RunJob(int slot) override;
    // Waits for the oldest chunk and notes whether it reached the file.
    void RetireOldest();

    COutputFile& m_file;
    CChunk m_chunks[kChunksAhead];
    bool m_skipping = false;  // the worker's own: a chunk failed, so the later ones are left out
    bool m_failed = false;    // a chunk taken back did not reach the file
    CInOrderWorker m_worker;  // last, so that it stops before the chunks go
};
