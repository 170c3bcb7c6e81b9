/*
 * Builds a source filter with up to two pins and keeps the start and stop position that they
 * share. The pins' threads read both positions without the filter's lock. A seek checks the whole
 * request first, then stops the threads of the connected pins, stores the new positions and starts
 * the threads again, in that order, so that both streams restart from the same place.
 */
#include "tools/testsource/PushSource.h"

#include <algorithm>
#include <new>

namespace {

// Takes the stream; null with *phr set when there is no memory.
CPushSourcePin* NewPin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, CPushStream* stream)
{
    if (stream == nullptr) {
        *phr = E_OUTOFMEMORY;
        return nullptr;
    }
    CPushSourcePin* pin = new (std::nothrow) CPushSourcePin(filter, lock, phr, name, stream);
    if (pin == nullptr) {
        // There is no pin to own the stream, so it is freed here.
        delete stream;
        *phr = E_OUTOFMEMORY;
    }
    return pin;
}

}  // namespace

CPushSource::CPushSource(LPCTSTR name, REFCLSID clsid, CPushStream* video, CPushStream* audio, HRESULT* phr)
    : CBaseFilter(name, nullptr, &m_filterLock, clsid)
{
    if (video != nullptr) {
        m_videoPin = NewPin(this, &m_filterLock, phr, L"Video Out", video);
        if (m_videoPin != nullptr)
            m_pins[m_pinCount++] = m_videoPin;
    }
    if (audio != nullptr) {
        m_audioPin = NewPin(this, &m_filterLock, phr, L"Audio Out", audio);
        if (m_audioPin != nullptr)
            m_pins[m_pinCount++] = m_audioPin;
    }
    // Comes after the pins are in m_pins, because Duration looks only there; with no pins the stop
    // is 0.
    m_stop = Duration();
}

CPushSource::~CPushSource()
{
    delete m_videoPin;
    delete m_audioPin;
}

CBasePin* CPushSource::GetPin(int n)
{
    return n >= 0 && n < m_pinCount ? m_pins[n] : nullptr;
}

REFERENCE_TIME CPushSource::Duration() const
{
    REFERENCE_TIME end = 0;
    for (int n = 0; n < m_pinCount; ++n)
        end = std::max(end, m_pins[n]->Stream().EndTime());
    return end;
}

HRESULT CPushSource::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    const DWORD currentMode = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopMode = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((pCurrent == nullptr && (currentMode != AM_SEEKING_NoPositioning || (dwCurrentFlags & AM_SEEKING_ReturnTime))) ||
        (pStop == nullptr && (stopMode != AM_SEEKING_NoPositioning || (dwStopFlags & AM_SEEKING_ReturnTime))))
        return E_POINTER;

    CAutoLock lock(&m_filterLock);
    // The new values are worked out in copies, so a refused request changes nothing.
    REFERENCE_TIME current = m_current;
    REFERENCE_TIME stop = m_stop;
    switch (currentMode) {
    case AM_SEEKING_NoPositioning:
        break;
    case AM_SEEKING_AbsolutePositioning:
        current = *pCurrent;
        break;
    case AM_SEEKING_RelativePositioning:
        current += *pCurrent;
        break;
    default:
        return E_INVALIDARG;
    }
    switch (stopMode) {
    case AM_SEEKING_NoPositioning:
        break;
    case AM_SEEKING_AbsolutePositioning:
        stop = *pStop;
        break;
    case AM_SEEKING_RelativePositioning:
        stop += *pStop;
        break;
    case AM_SEEKING_IncrementalPositioning:
        // Counts from the new start, which is why the start is settled first: a start of 5 s and
        // an increment of 2 s stop at 7 s. The relative mode above counts from the old stop
        // instead.
        stop = current + *pStop;
        break;
    default:
        return E_INVALIDARG;
    }
    // A stop equal to the start is allowed and gives an empty range.
    if (current < 0 || stop < current)
        return E_INVALIDARG;

    // A new stop alone is read by the running threads; a new start needs them restarted.
    bool restart = currentMode != AM_SEEKING_NoPositioning && IsActive();
    if (restart) {
        // All threads have ended before either position changes, so none can pair the old start
        // with the new stop.
        for (int n = 0; n < m_pinCount; ++n) {
            if (m_pins[n]->IsConnected())
                m_pins[n]->BeginSeek();
        }
    }
    m_current = current;
    m_stop = stop;
    if (restart) {
        for (int n = 0; n < m_pinCount; ++n) {
            if (m_pins[n]->IsConnected())
                m_pins[n]->EndSeek();
        }
    }
    if (dwCurrentFlags & AM_SEEKING_ReturnTime)
        *pCurrent = current;
    if (dwStopFlags & AM_SEEKING_ReturnTime)
        *pStop = stop;
    return S_OK;
}
