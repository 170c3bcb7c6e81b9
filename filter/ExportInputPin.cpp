#include "filter/ExportInputPin.h"

#include <algorithm>

#include "filter/ExportFilter.h"

CExportInputPin::CExportInputPin(LPCTSTR name, CExportFilter* filter, CCritSec* lock, HRESULT* phr,
                                 LPCWSTR pinName)
    : CBaseInputPin(name, filter, lock, phr, pinName), m_filter(filter)
{
}

STDMETHODIMP CExportInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IExportStreamTime)
        return GetInterface(static_cast<IExportStreamTime*>(this), ppv);
    if (riid == IID_IStream)
        return m_filter->NonDelegatingQueryInterface(riid, ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool CExportInputPin::KeepsTrack(const CMediaType& type)
{
    CAutoLock lock(m_pLock);
    return !IsConnected() || SharesTrack(m_mt, type);
}

HRESULT CExportInputPin::SetMediaType(const CMediaType* type)
{
    CMediaType applied;
    HRESULT hr;
    {
        // QueryAccept reads the type on another thread than Receive's change.
        CAutoLock lock(m_pLock);
        hr = CBasePin::SetMediaType(type);
        if (SUCCEEDED(hr))
            hr = applied.Set(m_mt);
    }
    if (SUCCEEDED(hr))
        ApplyFormat(applied);
    return hr;
}

STDMETHODIMP CExportInputPin::Receive(IMediaSample* sample)
{
    // The base checks the state and flushing, and applies a new media type through
    // SetMediaType; the format is not applied again for every sample.
    HRESULT hr = CBaseInputPin::Receive(sample);
    if (hr != S_OK)
        return hr;
    // A failed run takes nothing more: upstream hears why and stops.
    hr = m_filter->RunResult();
    if (FAILED(hr))
        return hr;

    REFERENCE_TIME start = 0;
    REFERENCE_TIME stop = 0;
    bool timed = SUCCEEDED(sample->GetTime(&start, &stop));
    if (timed)
        m_streamTime = static_cast<double>(std::max(start, stop)) * 1e-7;
    else
        start = stop = 0;

    BYTE* bytes = nullptr;
    if (FAILED(sample->GetPointer(&bytes)))
        return E_FAIL;
    long length = sample->GetActualDataLength();
    if (DeliverSample(bytes, length, start * 1e-7, stop * 1e-7))
        return S_OK;
    if (m_bFlushing)
        return S_FALSE;
    hr = m_filter->RunResult();
    return FAILED(hr) ? hr : E_FAIL;
}

STDMETHODIMP CExportInputPin::EndOfStream()
{
    // The end of a stream that is being flushed is the end of what the flush throws
    // away; the stream goes on after EndFlush.
    if (m_bFlushing)
        return S_OK;
    if (m_filter->GetEngine() == nullptr)
        return S_OK;
    if (!EndStream())
        m_filter->AddEndOfStream(this);
    return S_OK;
}

STDMETHODIMP CExportInputPin::BeginFlush()
{
    HRESULT hr = CBaseInputPin::BeginFlush();
    SetEngineFlushing(true);
    return hr;
}

STDMETHODIMP CExportInputPin::EndFlush()
{
    SetEngineFlushing(false);
    return CBaseInputPin::EndFlush();
}

STDMETHODIMP CExportInputPin::GetStreamTime(double* seconds)
{
    if (seconds == nullptr)
        return E_POINTER;
    *seconds = m_streamTime;
    return S_OK;
}
