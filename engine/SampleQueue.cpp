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

CSampleQueue::CSampleQueue(uint64_t maxQueuedBytes, int maxQueuedBuffers)
    : m_takenEvent(CreateEventA(nullptr, FALSE, FALSE, nullptr)),
      m_maxQueuedBytes(maxQueuedBytes),
      m_maxQueuedBuffers(maxQueuedBuffers)
{
}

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
        m_closePending = false;
        m_flushing = false;
        if (m_fillEvent == nullptr)
            m_fillEvent = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    }
    m_stopped = false;
    m_active = true;
    return true;
}

void CSampleQueue::Stop()
{
    CSyncGuard guard(m_lock);
    m_stopped = true;
    m_active = false;
    WakeProducer();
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

void CSampleQueue::EndOfInput()
{
    CSyncGuard guard(m_lock);
    m_active = false;
    WakeProducer();
}

void CSampleQueue::SetFlushing(bool flushing)
{
    CSyncGuard guard(m_lock);
    m_flushing = flushing;
    WakeProducer();
}

void CSampleQueue::WakeProducer()
{
    if (m_takenEvent != nullptr && m_heldBack > 0)
        SetEvent(m_takenEvent);
}

bool CSampleQueue::Put(const void* bytes, uint32_t length, double start, double stop)
{
    if (!m_active || !WaitForRoom(length))
        return false;
    CSampleBuffer* buffer = GetFreeBuffer();
    if (buffer == nullptr)
        return false;
    if (!FillBuffer(buffer, bytes, length, start, stop)) {
        CSyncGuard guard(m_lock);
        FreeLocked(buffer);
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

bool CSampleQueue::WaitForRoom(uint32_t length)
{
    // Held back while more than kThrottleDepth buffers wait, for at most 200 ms in all;
    // at a cap for as long as it takes.
    using namespace std::chrono;
    const auto throttleEnd = steady_clock::now() + milliseconds(kThrottleLimitMs);
    for (;;) {
        DWORD wait = kWaitSliceMs;
        {
            CSyncGuard guard(m_lock);
            if (!m_active || m_flushing)
                return false;
            const int filled = m_filled.Count();
            const bool full = filled >= m_maxQueuedBuffers || (filled > 0 && m_filledBytes + length > m_maxQueuedBytes);
            if (!full) {
                auto left = duration_cast<milliseconds>(throttleEnd - steady_clock::now()).count();
                if (filled <= kThrottleDepth || left <= 0)
                    return true;
                wait = static_cast<DWORD>(std::min<long long>(left, kThrottleSleepMs));
            }
            ++m_heldBack;
        }
        if (m_takenEvent != nullptr)
            WaitForSingleObject(m_takenEvent, wait);
        else
            Sleep(wait);
        CSyncGuard guard(m_lock);
        --m_heldBack;
    }
}

CSampleBuffer* CSampleQueue::GetFreeBuffer()
{
    CSyncGuard guard(m_lock);
    int last = m_free.Count() - 1;
    if (last >= 0) {
        CSampleBuffer* buffer = static_cast<CSampleBuffer*>(m_free.At(last));
        m_free.RemoveAt(last);
        return buffer;
    }
    return new (std::nothrow) CSampleBuffer;
}

void CSampleQueue::FreeLocked(CSampleBuffer* buffer)
{
    if (m_free.Count() >= kKeptFreeBuffers || m_free.Add(buffer) < 0)
        delete buffer;
}

bool CSampleQueue::InsertFilledFront(CSampleBuffer* buffer)
{
    if (m_filled.Insert(buffer, 0) < 0)
        return false;
    m_filledBytes += buffer->Size();
    return true;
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
    m_filledBytes += buffer->Size();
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
    FreeLocked(m_current);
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
    RecycleCurrent();
    // The wait ends after the first whole slice that passes the limit, as if every
    // slice ran out; the clock decides, since a wake-up may find the list empty again.
    using namespace std::chrono;
    const milliseconds allowed((limitMs / kWaitSliceMs + 1) * kWaitSliceMs);
    const auto deadline = steady_clock::now() + allowed;
    bool waiting = true;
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
    m_filledBytes -= m_current->Size();
    WakeProducer();
    return true;
}

int CSampleQueue::WaitForPrebuffer()
{
    // A queue that stopped or ended gets no more: the wait ends with it.
    for (int sleeps = 0; sleeps < kPrebufferSleeps && m_active && FilledCount() < kPrebufferCount; ++sleeps)
        Sleep(kPrebufferSleepMs);
    return FilledCount();
}

void CSampleQueue::Clear()
{
    CSyncGuard guard(m_lock);
    DeleteBuffers(m_filled);
    DeleteBuffers(m_free);
    m_filledBytes = 0;
    WakeProducer();
}

int CSampleQueue::FilledCount() const
{
    // The count may be out of date once the lock is released; Get therefore checks the list again
    // under the lock before taking a buffer.
    CSyncGuard guard(m_lock);
    return m_filled.Count();
}

uint64_t CSampleQueue::FilledBytes() const
{
    CSyncGuard guard(m_lock);
    return m_filledBytes;
}

int CSampleQueue::FreeCount() const
{
    CSyncGuard guard(m_lock);
    return m_free.Count();
}
