// A stream's data source as the engine holds it for the pin's streaming thread, which
// delivers without a lock: a delivery may wait at its queue's cap or copy a large frame,
// and a host thread that sets a rate or closes the run is not to wait for that. The
// engine sets and takes the source under its stream lock; Take waits until no delivery
// is inside, which is short, since the queue has been stopped by then.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32.h"

template <class TSource>
class CSourceSlot {
public:
    CSourceSlot() = default;
    CSourceSlot(const CSourceSlot&) = delete;
    CSourceSlot& operator=(const CSourceSlot&) = delete;

    TSource* Get() const { return m_source; }
    void Set(TSource* source) { m_source = source; }
    // A sample for the source; false when there is none or it does not take the sample.
    bool Deliver(const void* bytes, uint32_t length, double start, double stop)
    {
        ++m_inside;
        TSource* source = m_source;
        const bool taken = source != nullptr && source->Deliver(bytes, length, start, stop);
        --m_inside;
        return taken;
    }
    // Clears the slot and answers what it held once no delivery uses it any more.
    TSource* Take()
    {
        TSource* source = m_source.exchange(nullptr);
        while (m_inside > 0)
            Sleep(1);
        return source;
    }

private:
    // Both sequentially consistent: a delivery counts itself in before it reads the
    // source, Take clears the source before it reads the count, so one of the two
    // sees the other.
    std::atomic<TSource*> m_source{nullptr};
    std::atomic<int> m_inside{0};
};
