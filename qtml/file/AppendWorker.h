// Appends chunks to the output file on a thread of its own, so that the export goes on
// pulling and encoding while the system takes the bytes. Each chunk is copied in, at
// most kChunksAhead wait at a time (the caller waits for room beyond that, so memory
// stays flat), and they reach the file in the order they came. Without a thread each
// chunk is appended at once. Only the worker touches the file until Drain answers.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>

#include "qtml/file/GrowArray.h"
#include "qtml/file/OutputFile.h"

class CAppendWorker {
public:
    static constexpr int kChunksAhead = 2;

    CAppendWorker(COutputFile& file, bool threaded);
    CAppendWorker(const CAppendWorker&) = delete;
    CAppendWorker& operator=(const CAppendWorker&) = delete;
    ~CAppendWorker();

    // False once an earlier append failed, or when no memory could be had for the copy.
    bool Append(const uint8_t* bytes, size_t size);
    // Waits until every chunk is in the file; false when any append failed.
    bool Drain();

private:
    void Run();

    COutputFile& m_file;
    CGrowArray<uint8_t> m_chunks[kChunksAhead];
    int m_first = 0;    // the oldest chunk waiting
    int m_waiting = 0;  // chunks copied in, not yet in the file
    bool m_failed = false;
    bool m_stopping = false;
    std::mutex m_lock;
    std::condition_variable m_queued;
    std::condition_variable m_appended;
    std::thread m_thread;
};
