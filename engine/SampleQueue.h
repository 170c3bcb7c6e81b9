// The queue between a pin's streaming thread (producer) and the export thread
// (consumer): copies of samples handed out oldest first, buffers recycled through a
// free list, a producer that runs ahead held back briefly, a consumer that waits with
// a limit. The data sources derive from it and may work on the lists under m_lock.
//
// Each queue has a fill event of its own, unnamed: a named one would be shared by every
// queue in the process (under Windows by every process) and steal wake-ups between them.
// Waiters still check their own list after every wake-up and measure their limit by the
// clock.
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

    CSampleQueue();
    CSampleQueue(const CSampleQueue&) = delete;
    CSampleQueue& operator=(const CSampleQueue&) = delete;
    virtual ~CSampleQueue();

    virtual bool Start();
    virtual bool IsActive() const { return m_active; }
    virtual void Stop();
    // Producer: queues a copy of one sample; false when inactive or out of memory.
    virtual bool Put(const void* bytes, uint32_t length, double start, double stop);
    // Copies bytes and times into a buffer; false when the buffer could not hold them.
    virtual bool FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start, double stop);
    // Waits up to about 4 s for kPrebufferCount buffers; answers how many are queued.
    virtual int WaitForPrebuffer();

    CSampleBuffer* GetFreeBuffer();
    void AddFilled(CSampleBuffer* buffer);
    // Consumer: on true the oldest filled buffer is the current buffer, valid until the
    // next Get. Waits in slices of at most 150 ms, floor(limitMs / 150) + 1 slices' worth.
    bool Get(DWORD limitMs);
    void EndOfInput() { m_active = false; }
    void Clear();

    CSampleBuffer* CurrentBuffer() const { return m_current; }
    int FilledCount() const;
    int FreeCount() const;

protected:
    // Guards both lists, the current buffer and the event handle.
    mutable CSyncLock m_lock;
    CPtrArray m_filled;
    CPtrArray m_free;
    CSampleBuffer* m_current = nullptr;

private:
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
    std::atomic<bool> m_active{false};
};
