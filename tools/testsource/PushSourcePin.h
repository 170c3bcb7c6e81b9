// One output pin of a push source: it offers its stream's single media type and, while
// the filter is paused or running, pushes the stream from the filter's current position
// on a thread of its own, with times relative to that position, then EndOfStream. Its
// samples come from our own allocator unless the input pin refuses it: the system's,
// which a pin not of ours offers, costs two round trips to Wine's server a sample. Its
// IMediaSeeking reports the stream's length and hands position changes to the filter,
// which moves both pins together.
#pragma once

#include <atomic>

#include "platform/directshow/BaseOutputPin.h"
#include "tools/testsource/PushStream.h"

class CPushSource;

class CPushSourcePin : public CBaseOutputPin, public IMediaSeeking {
public:
    // The pin owns the stream.
    CPushSourcePin(CPushSource* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name, CPushStream* stream);
    ~CPushSourcePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    // Our own allocator first, the input pin's when the pin refuses ours.
    HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // A new position while streaming: the thread stops behind a flush and starts again.
    void BeginSeek();
    void EndSeek();

    const CPushStream& Stream() const { return *m_stream; }

    // IMediaSeeking, in media time only.
    STDMETHODIMP GetCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP CheckCapabilities(DWORD* pCapabilities) override;
    STDMETHODIMP IsFormatSupported(const GUID* pFormat) override;
    STDMETHODIMP QueryPreferredFormat(GUID* pFormat) override;
    STDMETHODIMP GetTimeFormat(GUID* pFormat) override;
    STDMETHODIMP IsUsingTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP SetTimeFormat(const GUID* pFormat) override;
    STDMETHODIMP GetDuration(LONGLONG* pDuration) override;
    STDMETHODIMP GetStopPosition(LONGLONG* pStop) override;
    STDMETHODIMP GetCurrentPosition(LONGLONG* pCurrent) override;
    STDMETHODIMP ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                   const GUID* pSourceFormat) override;
    STDMETHODIMP SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    STDMETHODIMP GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    STDMETHODIMP GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    STDMETHODIMP SetRate(double dRate) override;
    STDMETHODIMP GetRate(double* pdRate) override;
    STDMETHODIMP GetPreroll(LONGLONG* pllPreroll) override;

private:
    static DWORD WINAPI ThreadProc(LPVOID self);
    void Push();
    HRESULT PushSample(LONGLONG first, LONGLONG end, REFERENCE_TIME segmentStart);
    bool StartStreaming();
    void StopStreaming();

    CPushSource* const m_source;
    CPushStream* const m_stream;
    HANDLE m_thread = nullptr;
    std::atomic<bool> m_stopping{false};
};
