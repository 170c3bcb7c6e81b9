/*
 * Connects to a downstream input pin, settles the allocator with it and passes samples and stream
 * events on. CheckConnect fetches the peer's IMemInputPin, CompleteConnect uses that to agree an
 * allocator, and BreakConnect drops both. Active must commit the allocator before
 * GetDeliveryBuffer can supply buffers, and Inactive decommits it. Samples go through m_pInputPin,
 * while end of stream, flushes and new segments go through m_Connected.
 */
#include "platform/directshow/BaseOutputPin.h"

#include "platform/directshow/MemAllocator.h"

CBaseOutputPin::CBaseOutputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                               LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
    if (m_pInputPin != nullptr)
        m_pInputPin->Release();
}

STDMETHODIMP CBaseOutputPin::EndOfStream()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::BeginFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::EndFlush()
{
    return E_UNEXPECTED;
}

STDMETHODIMP CBaseOutputPin::Notify(IBaseFilter*, Quality)
{
    return E_NOTIMPL;
}

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // An earlier connection attempt may have left a reference here, which would leak if the
    // pointer were simply overwritten.
    if (m_pInputPin != nullptr)
        m_pInputPin->Release();
    m_pInputPin = nullptr;
    // The reference is held until BreakConnect. It survives a media type that fails, so
    // AgreeMediaType can try further types after a single CheckConnect.
    hr = pPin->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&m_pInputPin));
    if (FAILED(hr)) {
        m_pInputPin = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::CompleteConnect(IPin*)
{
    return DecideAllocator(m_pInputPin, &m_pAllocator);
}

HRESULT CBaseOutputPin::BreakConnect()
{
    // This also runs after a connection attempt that failed early, so either pointer may still be
    // null.
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin != nullptr) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::Active()
{
    // This failure reaches the filter's Pause, which then stays stopped and deactivates the pins
    // it had started.
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Decommit();
}

HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    ReleaseAllocator(ppAlloc);
    // The input pin's allocator first, so a downstream filter that owns its buffers
    // keeps them; our own memory allocator otherwise.
    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr))
        hr = OfferAllocator(pPin, ppAlloc);
    else
        *ppAlloc = nullptr;
    if (SUCCEEDED(hr))
        return S_OK;
    // *ppAlloc is null by now: either GetAllocator failed, or OfferAllocator released the refused
    // allocator. The new one can be stored without leaking a reference.
    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr))
        hr = OfferAllocator(pPin, ppAlloc);
    return hr;
}

HRESULT CBaseOutputPin::OfferAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    ALLOCATOR_PROPERTIES request = {};
    // A failed call may have filled in some fields, so the request is zeroed again. For an input
    // pin that answers E_NOTIMPL, DecideBufferSize gets an alignment of 1 and zero in the other
    // fields, and has to choose the size and count itself.
    if (FAILED(pPin->GetAllocatorRequirements(&request)))
        request = ALLOCATOR_PROPERTIES();
    if (request.cbAlign == 0)
        request.cbAlign = 1;
    HRESULT hr = DecideBufferSize(*ppAlloc, &request);
    if (SUCCEEDED(hr))
        hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
    if (FAILED(hr))
        ReleaseAllocator(ppAlloc);
    return hr;
}

void CBaseOutputPin::ReleaseAllocator(IMemAllocator** ppAlloc)
{
    if (*ppAlloc != nullptr)
        (*ppAlloc)->Release();
    *ppAlloc = nullptr;
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc)
{
    return CMemAllocator::Create(ppAlloc);
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (m_pAllocator == nullptr)
        return VFW_E_NO_ALLOCATOR;
    // The wait for a buffer happens without the filter lock. Stop holds that lock while it
    // decommits the allocator, and the decommit is what ends the wait.
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (m_pInputPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    // The S_FALSE of a flushing input pin comes back unchanged. It is a success code, so a
    // streaming loop has to compare with S_OK to notice it.
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    // Sent straight to the peer with no queue between, so the streaming thread must call this
    // after its last Deliver has returned.
    return m_Connected->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->NewSegment(tStart, tStop, dRate);
}
