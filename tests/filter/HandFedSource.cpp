#include "tests/filter/HandFedSource.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// {5D0C3E1A-8F42-4B7D-A6E9-21C4B7F0935E}
const CLSID kHandFedSourceClsid = {0x5d0c3e1a, 0x8f42, 0x4b7d, {0xa6, 0xe9, 0x21, 0xc4, 0xb7, 0xf0, 0x93, 0x5e}};

}  // namespace

CHandFedPin::CHandFedPin(CHandFedSource* filter, CCritSec* lock, HRESULT* phr, const CMediaType& offered,
                         long bufferBytes)
    : CBaseOutputPin(TEXT("Hand-fed Pin"), filter, lock, phr, L"Out"), m_bufferBytes(bufferBytes)
{
    if (FAILED(m_offered.Set(offered)) && phr != nullptr)
        *phr = E_OUTOFMEMORY;
}

HRESULT CHandFedPin::CheckMediaType(const CMediaType* pmt)
{
    return *pmt == m_offered ? S_OK : S_FALSE;
}

HRESULT CHandFedPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return pMediaType->Set(m_offered);
}

HRESULT CHandFedPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    pRequest->cBuffers = std::max(pRequest->cBuffers, 2L);
    pRequest->cbBuffer = std::max(pRequest->cbBuffer, m_bufferBytes);
    pRequest->cbAlign = std::max(pRequest->cbAlign, 1L);
    ALLOCATOR_PROPERTIES actual = {};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer >= m_bufferBytes ? S_OK : E_FAIL;
}

CHandFedSource::CHandFedSource(const CMediaType& offered, long bufferBytes, HRESULT* phr)
    : CBaseFilter(TEXT("Hand-fed Source"), nullptr, &m_lock, kHandFedSourceClsid)
{
    m_pin = new (std::nothrow) CHandFedPin(this, &m_lock, phr, offered, bufferBytes);
    if (m_pin == nullptr)
        *phr = E_OUTOFMEMORY;
}

CHandFedSource::~CHandFedSource()
{
    delete m_pin;
}

IBaseFilter* CHandFedSource::Create(const CMediaType& offered, long bufferBytes, CHandFedSource** source)
{
    HRESULT hr = S_OK;
    CHandFedSource* made = new (std::nothrow) CHandFedSource(offered, bufferBytes, &hr);
    if (made == nullptr)
        return nullptr;
    if (FAILED(hr)) {
        delete made;
        return nullptr;
    }
    IBaseFilter* filter = nullptr;
    made->NonDelegatingQueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    *source = made;
    return filter;
}

HRESULT CHandFedSource::Send(const std::vector<BYTE>& bytes, REFERENCE_TIME start, REFERENCE_TIME stop,
                             const AM_MEDIA_TYPE* changed)
{
    IMediaSample* sample = nullptr;
    HRESULT hr = m_pin->GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
    if (FAILED(hr))
        return hr;
    BYTE* data = nullptr;
    hr = sample->GetPointer(&data);
    if (SUCCEEDED(hr) && sample->GetSize() < static_cast<long>(bytes.size()))
        hr = VFW_E_BUFFER_OVERFLOW;
    if (SUCCEEDED(hr)) {
        std::memcpy(data, bytes.data(), bytes.size());
        sample->SetActualDataLength(static_cast<long>(bytes.size()));
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint(TRUE);
        if (changed != nullptr)
            hr = sample->SetMediaType(const_cast<AM_MEDIA_TYPE*>(changed));
    }
    if (SUCCEEDED(hr))
        hr = m_pin->Deliver(sample);
    sample->Release();
    return hr;
}
