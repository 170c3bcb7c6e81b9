// An output pin that pushes samples into a downstream IMemInputPin. On connection it
// agrees an allocator with the input pin (the input pin's own first, else our
// CMemAllocator; a derived pin may choose another order) sized by the derived
// DecideBufferSize; it commits the allocator while the filter is active. The Deliver
// calls run on the derived filter's streaming thread and hand their work to the
// connected pin.
#pragma once

#include "platform/directshow/BasePin.h"

class CBaseOutputPin : public CBasePin {
public:
    CBaseOutputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName);
    ~CBaseOutputPin() override;

    // IPin: the stream-control calls travel downstream, never into an output pin.
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP BeginFlush() override;
    STDMETHODIMP EndFlush() override;

    // IQualityControl: a filter that can adapt overrides this.
    STDMETHODIMP Notify(IBaseFilter* pSelf, Quality q) override;

    // Also asks the peer for IMemInputPin.
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    // Sets the allocator's properties, starting from the input pin's requirements.
    virtual HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) = 0;
    // Releases what *ppAlloc holds and leaves there the allocator the input pin took.
    virtual HRESULT DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    // A new CMemAllocator.
    virtual HRESULT InitAllocator(IMemAllocator** ppAlloc);

    // Blocks until a buffer is free; fails once the allocator is decommitted.
    virtual HRESULT GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                      REFERENCE_TIME* pEndTime, DWORD dwFlags);
    virtual HRESULT Deliver(IMediaSample* pSample);
    virtual HRESULT DeliverEndOfStream();
    virtual HRESULT DeliverBeginFlush();
    virtual HRESULT DeliverEndFlush();
    virtual HRESULT DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate);

protected:
    // Sizes *ppAlloc through DecideBufferSize and notifies the input pin of it; when
    // either fails the allocator is released and *ppAlloc is null.
    HRESULT OfferAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc);
    static void ReleaseAllocator(IMemAllocator** ppAlloc);

    IMemAllocator* m_pAllocator = nullptr;
    IMemInputPin* m_pInputPin = nullptr;
};
