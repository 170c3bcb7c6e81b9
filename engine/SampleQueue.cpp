/*
 * Hands copies of samples from a producer to a consumer through two lists under one lock. Put
 * takes a buffer from the free list, or a new one, fills it outside the lock and appends it to the
 * filled list. Get returns the previous current buffer to the free list and makes the oldest
 * filled one current. Two events let either side wait for the other, and counts of those waiting,
 * kept under the lock, spare needless signals.
 */
#include "engine/SampleQueue.h"

#include <algorithm>
#include <chrono>
#include <new>

namespace {

void DeleteBuffers(CPtrArray& list)
{
    for (int i = 0; i < list.Count(); ++i)
        delete static_cast<CSampleBuffer*>(list.At(i));
    list.Clear();
}

}  // namespace

// An auto-reset event: one signal ends one wait. Should creation fail, GetFreeBuffer sleeps
// instead.
CSampleQueue::CSampleQueue() : m_takenEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)) {}

CSampleQueue::~CSampleQueue()
{
    if (m_takenEvent != nullptr)
        CloseHandle(m_takenEvent);
    DeleteBuffers(m_filled);
    DeleteBuffers(m_free);
    delete m_current;
    if (m_fillEvent != nullptr)
        CloseHandle(m_fillEvent);
}

bool CSampleQueue::Start()
{
    {
        CSyncGuard guard(m_lock);
        // Cancels a close that Stop left to a waiting consumer, so a quick restart keeps the event
        // that consumer is still waiting on.
        m_closePending = false;
        if (m_fillEvent == nullptr)
            m_fillEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    m_active = true;
    return true;
}

void CSampleQueue::Stop()
{
    CSyncGuard guard(m_lock);
    m_active = false;
    // A handle must not be closed while a thread waits on it. The consumer is woken instead, and
    // the last one out of WaitSlice closes it.
    if (m_waiters > 0) {
        m_closePending = true;
        SetEvent(m_fillEvent);
    } else {
        CloseEventLocked();
    }
}

void CSampleQueue::CloseEventLocked()
{
    if (m_fillEvent != nullptr)
        CloseHandle(m_fillEvent);
    m_fillEvent = nullptr;
    m_closePending = false;
}

bool CSampleQueue::Put(const void* bytes, uint32_t length, double start, double stop)
{
    if (!m_active)
        return false;
    CSampleBuffer* buffer = GetFreeBuffer();
    if (buffer == nullptr)
        return false;
    // The buffer is in neither list here, so the copy can run without the lock and the consumer is
    // not held up by it.
    if (!FillBuffer(buffer, bytes, length, start, stop)) {
        CSyncGuard guard(m_lock);
        if (m_free.Add(buffer) < 0)
            delete buffer;
        return false;
    }
    AddFilled(buffer);
    return true;
}

bool CSampleQueue::FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start, double stop)
{
    if (buffer == nullptr || bytes == nullptr)
        return false;
    buffer->Truncate(0);
    if (buffer->Append(bytes, length) != length)
        return false;
    buffer->SetStart(start);
    buffer->SetDuration(stop - start);
    return true;
}

CSampleBuffer* CSampleQueue::GetFreeBuffer()
{
    // Held back while more than kThrottleDepth buffers wait, for at most 200 ms in all.
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + milliseconds(kThrottleLimitMs);
    for (;;) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        {
            CSyncGuard guard(m_lock);
            // Once the limit has passed the producer goes on even though the list is still long:
            // this slows it down but does not bound the queue.
            if (m_filled.Count() <= kThrottleDepth || left <= 0)
                break;
            // Counted under the same lock as the check, so a Get that follows sees the producer
            // and signals; the event keeps that signal if the wait has not begun yet.
            ++m_heldBack;
        }
        DWORD slice = static_cast<DWORD>(std::min<long long>(left, kThrottleSleepMs));
        if (m_takenEvent != nullptr)
            WaitForSingleObject(m_takenEvent, slice);
        else
            Sleep(slice);
        CSyncGuard guard(m_lock);
        --m_heldBack;
    }
    CSyncGuard guard(m_lock);
    int last = m_free.Count() - 1;
    // Taken from the end, so no other entry has to move.
    if (last >= 0) {
        CSampleBuffer* buffer = static_cast<CSampleBuffer*>(m_free.At(last));
        m_free.RemoveAt(last);
        return buffer;
    }
    return new (std::nothrow) CSampleBuffer;
}

void CSampleQueue::AddFilled(CSampleBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    CSyncGuard guard(m_lock);
    if (m_filled.Add(buffer) < 0) {
        delete buffer;
        return;
    }
    // Only a consumer inside WaitSlice needs the event: each signal is a call into the
    // system (under Wine a round trip to its server), paid for every sample otherwise.
    if (m_fillEvent != nullptr && m_waiters > 0)
        SetEvent(m_fillEvent);
}

void CSampleQueue::RecycleCurrent()
{
    CSyncGuard guard(m_lock);
    if (m_current == nullptr)
        return;
    if (m_free.Add(m_current) < 0)
        delete m_current;
    m_current = nullptr;
}

bool CSampleQueue::WaitSlice(DWORD milliseconds)
{
    HANDLE event;
    {
        CSyncGuard guard(m_lock);
        if (m_fillEvent == nullptr)
            return false;
        // A sample that came since the caller looked was not signalled: no wait.
        if (m_filled.Count() > 0)
            return true;
        event = m_fillEvent;
        // Counted in the same locked section that found the list empty: a sample added later sees
        // the waiter and signals, so no wake-up is lost.
        ++m_waiters;
    }
    WaitForSingleObject(event, milliseconds);
    CSyncGuard guard(m_lock);
    if (--m_waiters == 0 && m_closePending)
        CloseEventLocked();
    // True also after a plain timeout, so the caller has to look at the list again.
    return true;
}

bool CSampleQueue::Get(DWORD limitMs)
{
    // From here on, the pointer from the previous Get may be refilled by the producer or deleted.
    RecycleCurrent();
    // The wait ends after the first whole slice that passes the limit, as if every
    // slice ran out; the clock decides, since a wake-up may find the list empty again.
    using namespace std::chrono;
    // Whole slices, rounded up past the limit: 400 ms gives 400 / 150 + 1 = 3 slices, 450 ms; 0
    // still gives one slice of 150 ms.
    const milliseconds allowed((limitMs / kWaitSliceMs + 1) * kWaitSliceMs);
    const auto deadline = steady_clock::now() + allowed;
    bool waiting = true;
    // The active flag matters only while the list is empty, so samples queued before the end of
    // input are still handed out. One that arrives just as the deadline passes stays queued for
    // the next Get.
    while (FilledCount() == 0 && waiting) {
        auto left = duration_cast<milliseconds>(deadline - steady_clock::now()).count();
        if (!m_active || left <= 0 || !WaitSlice(static_cast<DWORD>(std::min<long long>(left, kWaitSliceMs))))
            waiting = false;
        else if (steady_clock::now() >= deadline)
            waiting = false;
    }
    CSyncGuard guard(m_lock);
    if (m_filled.Count() == 0 || !waiting)
        return false;
    m_current = static_cast<CSampleBuffer*>(m_filled.At(0));
    m_filled.RemoveAt(0);
    if (m_takenEvent != nullptr && m_heldBack > 0)
        SetEvent(m_takenEvent);
    return true;
}

int CSampleQueue::WaitForPrebuffer()
{
    for (int sleeps = 0; sleeps < kPrebufferSleeps && FilledCount() < kPrebufferCount; ++sleeps)
        Sleep(kPrebufferSleepMs);
    return FilledCount();
}

void CSampleQueue::Clear()
{
    // The current buffer is left alone, since the consumer may still be reading it.
    CSyncGuard guard(m_lock);
    DeleteBuffers(m_filled);
    DeleteBuffers(m_free);
}

int CSampleQueue::FilledCount() const
{
    // The count may be out of date once the lock is released; Get therefore checks the list again
    // under the lock before taking a buffer.
    CSyncGuard guard(m_lock);
    return m_filled.Count();
}

int CSampleQueue::FreeCount() const
{
    CSyncGuard guard(m_lock);
    return m_free.Count();
}
