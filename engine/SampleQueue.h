// The queue between a pin's streaming thread (producer) and the export thread
// (consumer): copies of samples handed out oldest first, buffers recycled through a
// free list, a producer that runs ahead held back briefly, a consumer that waits with
// a limit. The data sources derive from it and may work on the lists under m_lock.
//
// Each queue has a fill event of its own, unnamed: a named one would be shared by every
// queue in the process (under Windows by every process) and steal wake-ups between them.
// Waiters still check their own list after every wake-up and measure their limit by the
// clock.
//
// What a queue holds is bounded whatever the consumer does: below the caps a producer
// that runs ahead is held back for at most 200 ms a sample, then queues anyway; at a cap
// (kMaxQueuedBuffers filled buffers, or kMaxQueuedBytes of sample data) Put waits, as a
// renderer's blocking Receive does, until the consumer takes a buffer, the queue stops or
// ends, or a flush begins. 256 MiB is some 70 frames of 720p RGB32: seconds of lead for
// any interleaving, an eighth of a 32-bit process's address space. The free list keeps
// what steady hand-over needs and gives back the rest.
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/SampleBuffer.h"
#include "platform/win32.h"
#include "utils/PtrArray.h"
#include "utils/SyncLock.h"

class CSampleQueue {
public:
    static constexpr DWORD kWaitSliceMs = 150;
    static constexpr DWORD kThrottleSleepMs = 50;
    static constexpr int kThrottleSleeps = 4;
    // How many filled buffers a producer may run ahead before it is held back: deep
    // enough that producer and consumer seldom wait for each other (a depth of one
    // made the export wait on the hand-over of every sample).
    static constexpr int kThrottleDepth = 8;
    static constexpr DWORD kThrottleLimitMs = kThrottleSleepMs * kThrottleSleeps;
    static constexpr int kPrebufferCount = 8;
    static constexpr DWORD kPrebufferSleepMs = 100;
    static constexpr int kPrebufferSleeps = 40;
    static constexpr uint64_t kMaxQueuedBytes = 256u << 20;
    static constexpr int kMaxQueuedBuffers = 1024;
    static constexpr int kKeptFreeBuffers = kThrottleDepth + 2;

    // The caps are those above unless given (a test shows them with less memory).
    explicit CSampleQueue(uint64_t maxQueuedBytes = kMaxQueuedBytes, int maxQueuedBuffers = kMaxQueuedBuffers);
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;
    virtual ~CSampleQueue();

    virtual bool Start();
    virtual bool IsActive() const { return m_active; }
    virtual void Stop();
    // Producer: queues a copy of one sample; false when inactive, flushing or out of
    // memory. Waits while the queue is at a cap.
    virtual bool Put(const void* bytes, uint32_t length, double start, double stop);
    // Copies bytes and times into a buffer; false when the buffer could not hold them.
    virtual bool FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start, double stop);
    // Waits up to about 4 s for kPrebufferCount buffers; answers how many are queued.
    virtual int WaitForPrebuffer();

    // A buffer to fill: the most recently freed one, or a new one (null without memory).
    CSampleBuffer* GetFreeBuffer();
    void AddFilled(CSampleBuffer* buffer);
    // Consumer: on true the oldest filled buffer is the current buffer, valid until the
    // next Get. Waits in slices of at most 150 ms, floor(limitMs / 150) + 1 slices' worth.
    bool Get(DWORD limitMs);
    void EndOfInput();
    // While flushing, Put refuses samples at once, a waiting one included; what is queued
    // stays.
    void SetFlushing(bool flushing);
    // Whether Stop came since Start: the run is being closed, not merely at its end.
    bool IsStopped() const { return m_stopped; }
    void Clear();

    CSampleBuffer* CurrentBuffer() const { return m_current; }
    int FilledCount() const;
    int FreeCount() const;
    uint64_t FilledBytes() const;

protected:
    // Guards both lists, the current buffer and the event handle.
    mutable CSyncLock m_lock;
    CPtrArray m_filled;
    CPtrArray m_free;
    CSampleBuffer* m_current = nullptr;

    // Puts a buffer back in front of the filled list; the caller holds m_lock.
    bool InsertFilledFront(CSampleBuffer* buffer);
    // Gives a buffer back to the free list, or deletes it when enough are kept; the
    // caller holds m_lock.
    void FreeLocked(CSampleBuffer* buffer);

private:
    // Holds a producer back (the throttle, then the caps); false when it must not queue.
    bool WaitForRoom(uint32_t length);
    void WakeProducer();
    void RecycleCurrent();
    bool WaitSlice(DWORD milliseconds);
    void CloseEventLocked();

    HANDLE m_fillEvent = nullptr;
    // Signalled when the consumer takes a buffer while a producer is held back: it goes
    // on as soon as the consumer catches up, not only when its sleep runs out.
    HANDLE m_takenEvent = nullptr;
    // A consumer inside WaitSlice keeps the event open; Stop leaves the closing to it.
    int m_waiters = 0;
    // Producers waiting in GetFreeBuffer for the consumer to take a buffer.
    int m_heldBack = 0;
    bool m_closePending = false;
    bool m_flushing = false;
    const uint64_t m_maxQueuedBytes;
    const int m_maxQueuedBuffers;
    // Bytes of the buffers in the filled list.
    uint64_t m_filledBytes = 0;
    std::atomic<bool> m_active{false};
    std::atomic<bool> m_stopped{false};
};
