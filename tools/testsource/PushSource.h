// A push source: a video pin ("Video Out") and an audio pin ("Audio Out"), each sending
// its stream (PushStream.h) on a thread of its own with a time stamp on every sample.
// The position is the filter's: a seek through either pin moves both streams.
#pragma once

#include <atomic>

#include "platform/directshow/BaseFilter.h"
#include "tools/testsource/PushSourcePin.h"
#include "tools/testsource/PushStream.h"

class CPushSource : public CBaseFilter {
public:
    ~CPushSource() override;

    int GetPinCount() override { return m_pinCount; }
    CBasePin* GetPin(int n) override;

    // IMediaSeeking::SetPositions for both pins.
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags);
    REFERENCE_TIME CurrentPosition() const { return m_current; }
    REFERENCE_TIME StopPosition() const { return m_stop; }
    // The end of the longer stream.
    REFERENCE_TIME Duration() const;

protected:
    // Takes the streams; a null one has no pin.
    CPushSource(LPCTSTR name, REFCLSID clsid, CPushStream* video, CPushStream* audio, HRESULT* phr);

    // The end of a derived Create: the filter with one reference in *filter, or the
    // failure of its construction.
    static HRESULT Finish(CPushSource* source, HRESULT hr, IBaseFilter** filter);

private:
    CCritSec m_filterLock;
    CPushSourcePin* m_videoPin = nullptr;
    CPushSourcePin* m_audioPin = nullptr;
    CPushSourcePin* m_pins[2] = {};
    int m_pinCount = 0;
    // Read by the streaming threads for every sample.
    std::atomic<REFERENCE_TIME> m_current{0};
    std::atomic<REFERENCE_TIME> m_stop{0};
};
