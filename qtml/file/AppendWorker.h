// Appends chunks to the output file on a thread of its own, so that the export goes on
// pulling and encoding while the system takes the bytes. Each chunk is copied in, at
// most kChunksAhead wait at a time (the caller waits for room beyond that, so memory
// stays flat), and they reach the file in the order they came. Without a thread each
// chunk is appended at once. Only the worker touches the file until Drain answers.
#pragma once

#include <cstddef>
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

    // False once an earlier append is known to have failed (at most kChunksAhead appends
    // after it), or when no memory could be had for the copy.
    bool Append(const uint8_t* bytes, size_t size);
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
