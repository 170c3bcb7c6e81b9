/*
 * Gates incoming samples and holds the allocator agreed for the connection. GetAllocator creates
 * one on first request, NotifyAllocator replaces it with the upstream pin's choice, and
 * BreakConnect gives it up. ReceiveMultiple feeds Receive one sample at a time, and Receive
 * consults CheckStreaming before it looks at the sample. BeginFlush and EndFlush write the flush
 * flag under the lock, but CheckStreaming reads it without, so a flush takes effect without the
 * streaming thread waiting for the lock.
 */
#include "platform/directshow/BaseInputPin.h"

#include "platform/directshow/MemAllocator.h"

CBaseInputPin::CBaseInputPin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr,
                             LPCWSTR pinName)
    : CBasePin(objectName, filter, lock, phr, pinName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
}

STDMETHODIMP CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    if (ppAllocator == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_pAllocator == nullptr) {
        HRESULT hr = CMemAllocator::Create(&m_pAllocator);
        if (FAILED(hr)) {
            m_pAllocator = nullptr;
            *ppAllocator = nullptr;
            return hr;
        }
    }
    *ppAllocator = m_pAllocator;
    // The pin keeps its own reference and this one goes to the caller, so repeated calls return
    // the same allocator until it is replaced or the pin disconnects.
    m_pAllocator->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (pAllocator == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    // The upstream pin often passes back the allocator GetAllocator gave it, so the new reference
    // is taken before the held one is dropped.
    pAllocator->AddRef();
    if (m_pAllocator != nullptr)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
    m_bReadOnly = bReadOnly;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*)
{
    return E_NOTIMPL;
}

HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Receive(IMediaSample* pSample)
{
    if (pSample == nullptr)
        return E_POINTER;
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    AM_MEDIA_TYPE* changed = nullptr;
    if (pSample->GetMediaType(&changed) == S_OK && changed != nullptr) {
        // Only S_OK accepts the new type. S_FALSE from the check is turned into an error, since as
        // a result of Receive it would read as a flush.
        hr = CheckMediaType(AsMediaType(changed));
        if (hr == S_OK)
            hr = SetMediaType(AsMediaType(changed));
        else
            hr = VFW_E_INVALIDMEDIATYPE;
        // The type was allocated for this call and is freed whether or not it was accepted, so
        // SetMediaType must keep a copy.
        DeleteMediaType(changed);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

STDMETHODIMP CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, long nSamples, long* nSamplesProcessed)
{
    if (pSamples == nullptr || nSamplesProcessed == nullptr)
        return E_POINTER;
    *nSamplesProcessed = 0;
    HRESULT hr = S_OK;
    for (long i = 0; i < nSamples; ++i) {
        hr = Receive(pSamples[i]);
        // With five samples and S_FALSE on the third, the count ends at 2 and S_FALSE is returned.
        if (hr != S_OK)
            break;
        ++*nSamplesProcessed;
    }
    return hr;
}

STDMETHODIMP CBaseInputPin::ReceiveCanBlock()
{
    return S_OK;
}

STDMETHODIMP CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = true;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = false;
    return S_OK;
}

STDMETHODIMP CBaseInputPin::Notify(IBaseFilter*, Quality)
{
    return S_OK;
}

HRESULT CBaseInputPin::BreakConnect()
{
    CAutoLock lock(m_pLock);
    if (m_pAllocator != nullptr) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    // A flush still open when the filter stops must not make the next run refuse samples.
    m_bFlushing = false;
    if (m_pAllocator == nullptr)
        return S_OK;
    return m_pAllocator->Decommit();
}
