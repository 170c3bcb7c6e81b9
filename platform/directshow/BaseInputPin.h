// An input pin that takes samples through IMemInputPin. It offers the upstream pin a
// CMemAllocator, accepts the one the upstream pin decides on, and on the filter's
// stop decommits it, which releases an upstream thread waiting for a buffer. Receive
// checks the streaming state and adopts a changed media type; derived pins override it,
// call it first, and handle the sample when it answers S_OK.
#pragma once

#include <atomic>

#include "platform/directshow/BasePin.h"

class CBaseInputPin : public CBasePin, public IMemInputPin {
public:
    CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CBaseInputPin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMemInputPin
    STDMETHODIMP GetAllocator(IMemAllocator** ppAllocator) override;
    STDMETHODIMP NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    // E_NOTIMPL is the documented answer for "no requirements".
    STDMETHODIMP GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;
    STDMETHODIMP Receive(IMediaSample* pSample) override;
    STDMETHODIMP ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed) override;
    STDMETHODIMP ReceiveCanBlock() override;

    // IPin
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IQualityControl: quality messages travel upstream, so an input pin has nothing to do.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;

    HRESULT BreakConnect() override;
    HRESULT Inactive() override;

    // S_OK while samples may flow; S_FALSE flushing, VFW_E_WRONG_STATE stopped.
    HRESULT CheckStreaming();

protected:
    IMemAllocator* m_pAllocator = nullptr;
    BOOL m_bReadOnly = FALSE;
    std::atomic<bool> m_bFlushing{false};
};
