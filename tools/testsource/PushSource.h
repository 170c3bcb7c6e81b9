// A push source: a video pin ("Video Out") and an audio pin ("Audio Out"), each sending
// its stream (PushStream.h) on a thread of its own with a time stamp on every sample.
// The position is the filter's: a seek through either pin moves both streams.
#pragma once

#include <atomic>
#include <new>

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

    // For a derived Create: a new Source, whose constructor takes the two streams and a
    // result, with one reference in *filter. The streams are taken whatever happens.
    template <typename Source>
    static HRESULT Make(CPushStream* video, CPushStream* audio, IBaseFilter** filter)
    {
        HRESULT hr = S_OK;
        Source* source = new (std::nothrow) Source(video, audio, &hr);
        if (source == nullptr) {
            delete video;
            delete audio;
            return E_OUTOFMEMORY;
        }
        if (FAILED(hr)) {
            delete source;
            return hr;
        }
        return source->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(filter));
    }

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
