#include "platform/directshow/BasePin.h"

#include <cwchar>
#include <new>

#include "platform/directshow/BaseFilter.h"
#include "platform/directshow/EnumMediaTypes.h"

CBasePin::CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
                   PIN_DIRECTION direction)
    : CUnknown(objectName, nullptr), m_dir(direction), m_pLock(lock), m_pFilter(filter)
{
    if (pinName == nullptr)
        return;
    // The length includes the terminator. *phr is written only on failure, so an error stored
    // there earlier is not overwritten by success.
    size_t length = std::wcslen(pinName) + 1;
    m_pName = new (std::nothrow) WCHAR[length];
    if (m_pName != nullptr)
        std::wmemcpy(m_pName, pinName, length);
    else if (phr != nullptr)
        *phr = E_OUTOFMEMORY;
}

CBasePin::~CBasePin()
{
    if (m_Connected != nullptr)
        m_Connected->Release();
    delete[] m_pName;
}

STDMETHODIMP CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingAddRef()
{
    // References to a pin are counted on its filter. A caller that holds just a pin keeps the
    // whole filter alive, and the pin does not delete itself when its references are released.
    return m_pFilter->AddRef();
}

STDMETHODIMP_(ULONG) CBasePin::NonDelegatingRelease()
{
    return m_pFilter->Release();
}

bool CBasePin::IsStopped() const
{
    return m_pFilter->IsStopped();
}

STDMETHODIMP CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    if (pReceivePin == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pReceivePin);
    if (SUCCEEDED(hr))
        hr = AgreeMediaType(pReceivePin, pmt != nullptr ? AsMediaType(pmt) : nullptr);
    if (FAILED(hr)) {
        // CheckConnect may already have taken interfaces from the peer, so they are given up even
        // when no type was ever tried.
        BreakConnect();
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type is tried once, with no fallback to the lists. A partial one, or null, goes
    // on to the enumeration and serves there as a filter.
    if (pmt != nullptr && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    // The receiving pin's preferences first, then ours.
    IPin* sources[2] = {pReceivePin, this};
    for (IPin* source : sources) {
        IEnumMediaTypes* types = nullptr;
        // A pin that can't enumerate its types is passed over, and the other pin's list may still
        // give a match.
        if (FAILED(source->EnumMediaTypes(&types)) || types == nullptr)
            continue;
        HRESULT hr = TryMediaTypes(pReceivePin, pmt, types);
        types->Release();
        if (SUCCEEDED(hr))
            return S_OK;
    }
    return VFW_E_NO_ACCEPTABLE_TYPES;
}

HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* types)
{
    for (;;) {
        AM_MEDIA_TYPE* type = nullptr;
        ULONG fetched = 0;
        if (types->Next(1, &type, &fetched) != S_OK || fetched != 1 || type == nullptr)
            return VFW_E_NO_ACCEPTABLE_TYPES;
        HRESULT hr = VFW_E_NO_ACCEPTABLE_TYPES;
        // If the list holds A, B and C and the partial type matches B and C, A is skipped, B is
        // attempted, and C is attempted only if B fails.
        if (partial == nullptr || AsMediaType(type)->MatchesPartial(partial))
            hr = AttemptConnection(pReceivePin, AsMediaType(type));
        // Next allocated this type for the caller, so it is freed after a success as well as after
        // a failure.
        DeleteMediaType(type);
        if (SUCCEEDED(hr))
            return S_OK;
    }
}

HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckMediaType(pmt);
    // S_FALSE is a success code but means the type was refused. Returned as it is, it would make
    // the callers believe a connection exists.
    if (hr != S_OK)
        return FAILED(hr) ? hr : VFW_E_TYPE_NOT_ACCEPTED;
    // Set before the hooks run, so that SetMediaType and CompleteConnect overrides can already use
    // the peer. Each failure below has to take it back.
    m_Connected = pReceivePin;
    m_Connected->AddRef();
    hr = SetMediaType(pmt);
    if (SUCCEEDED(hr)) {
        hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
        if (SUCCEEDED(hr)) {
            hr = CompleteConnect(pReceivePin);
            if (SUCCEEDED(hr))
                return S_OK;
            // The peer accepted and considers itself connected, so it must be told to let go. The
            // error returned stays the one from CompleteConnect.
            pReceivePin->Disconnect();
        }
    }
    m_Connected->Release();
    m_Connected = nullptr;
    return hr;
}

STDMETHODIMP CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (pConnector == nullptr || pmt == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected != nullptr)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (SUCCEEDED(hr)) {
        // A refusal is the one documented answer, whatever CheckMediaType said.
        hr = CheckMediaType(AsMediaType(pmt));
        if (hr != S_OK && hr != E_OUTOFMEMORY)
            hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (SUCCEEDED(hr)) {
        m_Connected = pConnector;
        m_Connected->AddRef();
        hr = SetMediaType(AsMediaType(pmt));
        if (SUCCEEDED(hr))
            hr = CompleteConnect(pConnector);
        if (FAILED(hr)) {
            m_Connected->Release();
            m_Connected = nullptr;
        }
    }
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    return S_OK;
}

STDMETHODIMP CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    if (m_Connected == nullptr)
        return S_FALSE;
    // Here m_Connected is still set while BreakConnect runs. If the override fails, the pin stays
    // connected and keeps its reference.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectedTo(IPin** pPin)
{
    if (pPin == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pPin = m_Connected;
    if (m_Connected == nullptr)
        return VFW_E_NOT_CONNECTED;
    m_Connected->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected == nullptr) {
        // A zeroed type has no format block, so a caller that frees it despite the error has
        // nothing to release.
        ZeroMemory(pmt, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

STDMETHODIMP CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    pInfo->pFilter = static_cast<IBaseFilter*>(m_pFilter);
    // The caller owns this reference and must release pFilter when done with the structure.
    pInfo->pFilter->AddRef();
    pInfo->achName[0] = L'\0';
    if (m_pName != nullptr)
        lstrcpynW(pInfo->achName, m_pName, MAX_PIN_NAME);
    pInfo->dir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    if (pPinDir == nullptr)
        return E_POINTER;
    *pPinDir = m_dir;
    return S_OK;
}

STDMETHODIMP CBasePin::QueryId(LPWSTR* Id)
{
    if (Id == nullptr)
        return E_POINTER;
    // A pin named "In" needs 3 characters, 6 bytes. A pin without a name yields an empty string of
    // one terminator. The caller frees the block with CoTaskMemFree.
    size_t length = (m_pName != nullptr ? std::wcslen(m_pName) : 0) + 1;
    *Id = static_cast<LPWSTR>(CoTaskMemAlloc(length * sizeof(WCHAR)));
    if (*Id == nullptr)
        return E_OUTOFMEMORY;
    if (m_pName != nullptr)
        std::wmemcpy(*Id, m_pName, length);
    else
        (*Id)[0] = L'\0';
    return S_OK;
}

STDMETHODIMP CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return E_POINTER;
    // Errors from the check also become S_FALSE, because the question is only whether the type is
    // acceptable.
    return CheckMediaType(AsMediaType(pmt)) == S_OK ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    CEnumMediaTypes* types = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    *ppEnum = types;
    if (types == nullptr)
        return E_OUTOFMEMORY;
    // This reference belongs to the caller, who ends the enumeration by releasing it.
    types->AddRef();
    return S_OK;
}

STDMETHODIMP CBasePin::QueryInternalConnections(IPin**, ULONG*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePin::EndOfStream()
{
    return S_OK;
}

STDMETHODIMP CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // The values are stored and not passed on; a filter that forwards segments does so through its
    // output pin's DeliverNewSegment.
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

STDMETHODIMP CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock lock(m_pLock);
    // No reference is taken, so whoever sets the sink must keep it alive or set null before it
    // goes away.
    m_pQSink = piqc;
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    return m_mt.Set(*pmt);
}

HRESULT CBasePin::GetMediaType(int, CMediaType*)
{
    // The base pin has no types to offer; a derived pin that wants to list some overrides this.
    return E_UNEXPECTED;
}

LONG CBasePin::GetMediaTypeVersion()
{
    return InterlockedCompareExchange(&m_TypeVersion, 0, 0);
}

HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION direction;
    HRESULT hr = pPin->QueryDirection(&direction);
    if (FAILED(hr))
        return hr;
    // Equal directions are refused, such as output to output. Overrides should call this first, as
    // CBaseOutputPin does, to keep that rule.
    return direction == m_dir ? VFW_E_INVALID_DIRECTION : S_OK;
}

HRESULT CBasePin::CompleteConnect(IPin*)
{
    return S_OK;
}

HRESULT CBasePin::BreakConnect()
{
    // Overrides must cope with a connection that was never completed, since Connect and
    // ReceiveConnection call this after any failure past CheckConnect's start.
    return S_OK;
}

HRESULT CBasePin::Active()
{
    // CBaseInputPin keeps this version: the output pin at the other end commits the shared
    // allocator.
    return S_OK;
}

HRESULT CBasePin::Inactive()
{
    return S_OK;
}
