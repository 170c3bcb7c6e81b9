/*
 * Answers seeking and position requests by passing them to the pin that m_pPin is connected to.
 * The peer is looked up anew for a request and its interface released afterwards, so a changed
 * connection is noticed at the next call. IMediaSeeking requests go to the peer's IMediaSeeking;
 * IMediaPosition requests prefer the peer's IMediaPosition and fall back to its IMediaSeeking,
 * converting between seconds and 100-nanosecond units. That fallback works only while the peer
 * uses media time.
 */
#include "platform/directshow/PosPassThru.h"

#include <cmath>

namespace {

// Media time counts in units of 100 nanoseconds, 10,000,000 to the second.
constexpr double kUnitsPerSecond = 10000000.0;

// Rounds to the nearest unit, so a product that falls just short of a whole number does not lose
// one; 2.5 seconds become 25000000.
LONGLONG ToUnits(REFTIME seconds)
{
    return static_cast<LONGLONG>(std::llround(seconds * kUnitsPerSecond));
}

// The inverse of ToUnits: 25000000 units become 2.5 seconds.
REFTIME ToSeconds(LONGLONG units)
{
    return static_cast<REFTIME>(units) / kUnitsPerSecond;
}

}  // namespace

CPosPassThru::CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin)
    : CUnknown(name, outer), m_pPin(pin)
{
    // The object is still constructed without a pin; GetPeer then reports VFW_E_NOT_CONNECTED. On
    // success *phr is left alone.
    if (pin == nullptr && phr != nullptr)
        *phr = E_POINTER;
}

STDMETHODIMP CPosPassThru::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// Keeps two failures apart: VFW_E_NOT_CONNECTED when there is no peer, and E_NOTIMPL when there is
// one without the interface. GetPeerSeekingInMediaTime depends on this difference. On success the
// caller owns the returned reference; on failure *ppv is null.
HRESULT CPosPassThru::GetPeer(REFIID riid, void** ppv)
{
    *ppv = nullptr;
    if (m_pPin == nullptr)
        return VFW_E_NOT_CONNECTED;
    IPin* peer = nullptr;
    if (FAILED(m_pPin->ConnectedTo(&peer)) || peer == nullptr)
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = peer->QueryInterface(riid, ppv);
    // The interface just obtained holds its own reference, so the one from ConnectedTo can go.
    peer->Release();
    // Whatever error the peer gave is turned into E_NOTIMPL, the one code that makes callers try
    // another interface.
    if (FAILED(hr)) {
        *ppv = nullptr;
        return E_NOTIMPL;
    }
    return S_OK;
}

HRESULT CPosPassThru::GetPeerSeeking(IMediaSeeking** seeking)
{
    return GetPeer(IID_IMediaSeeking, reinterpret_cast<void**>(seeking));
}

// On success exactly one of the two pointers is set, and the caller must release that one; on
// failure both are null. Callers therefore test position alone to choose their path.
HRESULT CPosPassThru::GetPeerSeekingInMediaTime(IMediaPosition** position, IMediaSeeking** seeking)
{
    *seeking = nullptr;
    HRESULT hr = GetPeer(IID_IMediaPosition, reinterpret_cast<void**>(position));
    // Only a peer that lacks IMediaPosition leads on to IMediaSeeking. Success and a missing
    // connection both end here.
    if (hr != E_NOTIMPL)
        return hr;
    hr = GetPeerSeeking(seeking);
    if (FAILED(hr))
        return hr;
    // The callers convert seconds to 100-nanosecond units, which would be meaningless to a peer
    // counting in frames or bytes. The test is against S_OK because the answer "no" is S_FALSE,
    // itself a success code.
    if ((*seeking)->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME) != S_OK) {
        (*seeking)->Release();
        *seeking = nullptr;
        return VFW_E_NO_TIME_FORMAT;
    }
    return S_OK;
}

// IMediaSeeking: each call goes to the peer unchanged.

STDMETHODIMP CPosPassThru::GetCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeeking(&seeking);
    // Without a peer the caller gets an empty capability set along with the error, so the output
    // is defined either way.
    if (FAILED(hr)) {
        *pCapabilities = 0;
        return hr;
    }
    hr = seeking->GetCapabilities(pCapabilities);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::CheckCapabilities(DWORD* pCapabilities)
{
    if (pCapabilities == nullptr)
        return E_POINTER;
    // pCapabilities is both input and output: the peer reads the flags asked about and may change
    // them, so the caller's own variable is passed on.
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->CheckCapabilities(pCapabilities); });
}

STDMETHODIMP CPosPassThru::IsFormatSupported(const GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    // Without a peer to ask, this class acts as if media time were its one format. The other
    // format methods below give matching answers.
    if (FAILED(GetPeerSeeking(&seeking)))
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    HRESULT hr = seeking->IsFormatSupported(pFormat);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::QueryPreferredFormat(GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    // Succeeds even without a peer and names media time, the format IsFormatSupported accepts in
    // the same state.
    if (FAILED(GetPeerSeeking(&seeking))) {
        *pFormat = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT hr = seeking->QueryPreferredFormat(pFormat);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetTimeFormat(GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    if (FAILED(GetPeerSeeking(&seeking))) {
        *pFormat = TIME_FORMAT_MEDIA_TIME;
        return S_OK;
    }
    HRESULT hr = seeking->GetTimeFormat(pFormat);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::IsUsingTimeFormat(const GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    // Agrees with GetTimeFormat, which reports media time when no peer can be asked.
    if (FAILED(GetPeerSeeking(&seeking)))
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
    HRESULT hr = seeking->IsUsingTimeFormat(pFormat);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::SetTimeFormat(const GUID* pFormat)
{
    if (pFormat == nullptr)
        return E_POINTER;
    IMediaSeeking* seeking;
    // Choosing media time without a peer succeeds but stores nothing, so a peer connected later
    // keeps whatever format it has.
    if (FAILED(GetPeerSeeking(&seeking)))
        return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : VFW_E_NO_TIME_FORMAT;
    HRESULT hr = seeking->SetTimeFormat(pFormat);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::GetDuration(LONGLONG* pDuration)
{
    if (pDuration == nullptr)
        return E_POINTER;
    // The duration comes back in the peer's current time format, with no conversion here;
    // get_Duration is the method that gives seconds.
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetDuration(pDuration); });
}

STDMETHODIMP CPosPassThru::GetStopPosition(LONGLONG* pStop)
{
    if (pStop == nullptr)
        return E_POINTER;
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetStopPosition(pStop); });
}

STDMETHODIMP CPosPassThru::GetCurrentPosition(LONGLONG* pCurrent)
{
    if (pCurrent == nullptr)
        return E_POINTER;
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetCurrentPosition(pCurrent); });
}

STDMETHODIMP CPosPassThru::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat)
{
    if (pTarget == nullptr)
        return E_POINTER;
    // The format pointers are passed on unchecked, because null is a legal value that stands for
    // the current format.
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->ConvertTimeFormat(pTarget, pTargetFormat, Source, pSourceFormat); });
}

STDMETHODIMP CPosPassThru::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop,
                                        DWORD dwStopFlags)
{
    // The pointers are not checked here, since one may be null when its flags ask for no
    // positioning, as put_CurrentPosition and put_StopTime do on the peer.
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags); });
}

STDMETHODIMP CPosPassThru::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetPositions(pCurrent, pStop); });
}

STDMETHODIMP CPosPassThru::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetAvailable(pEarliest, pLatest); });
}

STDMETHODIMP CPosPassThru::SetRate(double dRate)
{
    // Goes straight to the peer whatever its time format, unlike put_Rate, whose lookup insists on
    // media time when it falls back to IMediaSeeking.
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->SetRate(dRate); });
}

STDMETHODIMP CPosPassThru::GetRate(double* pdRate)
{
    if (pdRate == nullptr)
        return E_POINTER;
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetRate(pdRate); });
}

STDMETHODIMP CPosPassThru::GetPreroll(LONGLONG* pllPreroll)
{
    if (pllPreroll == nullptr)
        return E_POINTER;
    return ForwardToPeer([&](IMediaSeeking* seeking) { return seeking->GetPreroll(pllPreroll); });
}

// IDispatch

STDMETHODIMP CPosPassThru::GetTypeInfoCount(UINT* pctinfo)
{
    // Reporting no type information matches the methods below, which reject every index, name and
    // member, so the position methods can be called through the vtable only.
    if (pctinfo == nullptr)
        return E_POINTER;
    *pctinfo = 0;
    return S_OK;
}

STDMETHODIMP CPosPassThru::GetTypeInfo(UINT, LCID, ITypeInfo** ppTInfo)
{
    if (ppTInfo == nullptr)
        return E_POINTER;
    *ppTInfo = nullptr;
    return DISP_E_BADINDEX;
}

STDMETHODIMP CPosPassThru::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return DISP_E_UNKNOWNNAME;
}

STDMETHODIMP CPosPassThru::Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*)
{
    return DISP_E_MEMBERNOTFOUND;
}

// IMediaPosition

HRESULT CPosPassThru::ReadPosition(HRESULT (STDMETHODCALLTYPE IMediaPosition::*get)(REFTIME*),
                                   HRESULT (STDMETHODCALLTYPE IMediaSeeking::*read)(LONGLONG*), REFTIME* value)
{
    // Shared body of the four getters that return a time. The caller supplies the same question
    // twice, as a method of IMediaPosition and as one of IMediaSeeking, and the peer's interfaces
    // decide which is asked.
    if (value == nullptr)
        return E_POINTER;
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        // IMediaPosition already speaks in seconds, so its answer needs no conversion.
        hr = (position->*get)(value);
        position->Release();
        return hr;
    }
    // The units go into a local first, so that *value is written only when the peer succeeds. A
    // reading of 15000000 is returned as 1.5.
    LONGLONG units = 0;
    hr = (seeking->*read)(&units);
    seeking->Release();
    if (SUCCEEDED(hr))
        *value = ToSeconds(units);
    return hr;
}

STDMETHODIMP CPosPassThru::get_Duration(REFTIME* plength)
{
    return ReadPosition(&IMediaPosition::get_Duration, &IMediaSeeking::GetDuration, plength);
}

STDMETHODIMP CPosPassThru::get_CurrentPosition(REFTIME* pllTime)
{
    return ReadPosition(&IMediaPosition::get_CurrentPosition, &IMediaSeeking::GetCurrentPosition, pllTime);
}

STDMETHODIMP CPosPassThru::get_StopTime(REFTIME* pllTime)
{
    // The two interfaces name the stop differently, but both methods report the same position.
    return ReadPosition(&IMediaPosition::get_StopTime, &IMediaSeeking::GetStopPosition, pllTime);
}

STDMETHODIMP CPosPassThru::get_PrerollTime(REFTIME* pllTime)
{
    return ReadPosition(&IMediaPosition::get_PrerollTime, &IMediaSeeking::GetPreroll, pllTime);
}

STDMETHODIMP CPosPassThru::put_CurrentPosition(REFTIME llTime)
{
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = position->put_CurrentPosition(llTime);
        position->Release();
        return hr;
    }
    LONGLONG current = ToUnits(llTime);
    // Moves the current position alone: NoPositioning tells the peer to leave the stop as it is,
    // which is why its pointer can be null. A time of 2.5 seconds is sent as 25000000.
    hr = seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::put_StopTime(REFTIME llTime)
{
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = position->put_StopTime(llTime);
        position->Release();
        return hr;
    }
    LONGLONG stop = ToUnits(llTime);
    // The mirror image of put_CurrentPosition: the current position is left alone and only the
    // stop moves.
    hr = seeking->SetPositions(nullptr, AM_SEEKING_NoPositioning, &stop, AM_SEEKING_AbsolutePositioning);
    seeking->Release();
    return hr;
}

// The lookup comes first, so a missing connection or a peer in another time format is reported
// with its own error before E_NOTIMPL is considered.
STDMETHODIMP CPosPassThru::put_PrerollTime(REFTIME llTime)
{
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = position->put_PrerollTime(llTime);
        position->Release();
        return hr;
    }
    // IMediaSeeking reads the preroll but cannot set it.
    seeking->Release();
    return E_NOTIMPL;
}

STDMETHODIMP CPosPassThru::put_Rate(double dRate)
{
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = position->put_Rate(dRate);
        position->Release();
        return hr;
    }
    // A rate is a plain ratio and needs no conversion, yet this path is reached only for a peer in
    // media time, because the lookup is shared with the time methods.
    hr = seeking->SetRate(dRate);
    seeking->Release();
    return hr;
}

STDMETHODIMP CPosPassThru::get_Rate(double* pdRate)
{
    // Checked before the lookup, so a null pointer gives E_POINTER whether or not the pin is
    // connected.
    if (pdRate == nullptr)
        return E_POINTER;
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = position->get_Rate(pdRate);
        position->Release();
        return hr;
    }
    hr = seeking->GetRate(pdRate);
    seeking->Release();
    return hr;
}

// Shared by the two questions below: ask is the IMediaPosition method to call, and capability is
// the flag to test when the peer offers only IMediaSeeking.
HRESULT CPosPassThru::CanSeek(DWORD capability, HRESULT (STDMETHODCALLTYPE IMediaPosition::*ask)(LONG*), LONG* answer)
{
    if (answer == nullptr)
        return E_POINTER;
    IMediaPosition* position;
    IMediaSeeking* seeking;
    HRESULT hr = GetPeerSeekingInMediaTime(&position, &seeking);
    if (FAILED(hr))
        return hr;
    if (position != nullptr) {
        hr = (position->*ask)(answer);
        position->Release();
        return hr;
    }
    DWORD capabilities = 0;
    hr = seeking->GetCapabilities(&capabilities);
    seeking->Release();
    // Turns a flag into an automation boolean, where true is -1. Capabilities of 3 include the
    // forwards flag 2 but not the backwards flag 4, so the answers are OATRUE and OAFALSE. On
    // failure *answer is left alone.
    if (SUCCEEDED(hr))
        *answer = (capabilities & capability) != 0 ? OATRUE : OAFALSE;
    return hr;
}

STDMETHODIMP CPosPassThru::CanSeekForward(LONG* pCanSeekForward)
{
    return CanSeek(AM_SEEKING_CanSeekForwards, &IMediaPosition::CanSeekForward, pCanSeekForward);
}

STDMETHODIMP CPosPassThru::CanSeekBackward(LONG* pCanSeekBackward)
{
    return CanSeek(AM_SEEKING_CanSeekBackwards, &IMediaPosition::CanSeekBackward, pCanSeekBackward);
}
