// A push source for graph tests and the host tool: a video pin ("Video Out", RGB32) and
// an audio pin ("Audio Out", PCM) as TestSourceConfig describes, with known content
// (TestStream.h) and a time stamp on every sample. Created with Create, not through COM.
// The position is the filter's: a seek through either pin moves both streams.
#pragma once

#include <atomic>

#include "platform/directshow/BaseFilter.h"
#include "tools/testsource/TestSourceConfig.h"
#include "tools/testsource/PushSourcePin.h"

// {169E88D0-1132-4052-A6D3-7AEC5A03630D}
extern const CLSID CLSID_TestSource;

class CTestSource : public CBaseFilter {
public:
    // The filter with one reference, in *filter.
    static HRESULT Create(const TestSourceConfig& config, IBaseFilter** filter);

    CTestSource(const TestSourceConfig& config, HRESULT* phr);
    ~CTestSource() override;

    int GetPinCount() override { return m_pinCount; }
    CBasePin* GetPin(int n) override;

    // IMediaSeeking::SetPositions for both pins.
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags);
    REFERENCE_TIME CurrentPosition() const { return m_current; }
    REFERENCE_TIME StopPosition() const { return m_stop; }
    // The end of the longer stream.
    REFERENCE_TIME Duration() const;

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
