// Seeking for a filter that does not seek itself: IMediaSeeking and IMediaPosition
// calls go to the upstream peer of one of the filter's input pins. IMediaPosition goes
// to the peer's IMediaPosition or, when the peer has none, onto its IMediaSeeking in
// 100 ns units. Without a peer the time-format queries still answer (media time) and
// the rest answer VFW_E_NOT_CONNECTED, so a graph that asks while the pin is
// unconnected gets a plain answer.
#pragma once

#include "platform/directshow/Unknown.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public IMediaPosition {
public:
    // The pin belongs to the filter that owns this object, so it is not counted.
    CPosPassThru(LPCTSTR name, LPUNKNOWN outer, HRESULT* phr, IPin* pin);

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking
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

    // IDispatch: no type information; clients bind through the vtable.
    STDMETHODIMP GetTypeInfoCount(UINT* pctinfo) override;
    STDMETHODIMP GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
    STDMETHODIMP GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) override;
    STDMETHODIMP Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                        VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;

    // IMediaPosition
    STDMETHODIMP get_Duration(REFTIME* plength) override;
    STDMETHODIMP put_CurrentPosition(REFTIME llTime) override;
    STDMETHODIMP get_CurrentPosition(REFTIME* pllTime) override;
    STDMETHODIMP get_StopTime(REFTIME* pllTime) override;
    STDMETHODIMP put_StopTime(REFTIME llTime) override;
    STDMETHODIMP get_PrerollTime(REFTIME* pllTime) override;
    STDMETHODIMP put_PrerollTime(REFTIME llTime) override;
    STDMETHODIMP put_Rate(double dRate) override;
    STDMETHODIMP get_Rate(double* pdRate) override;
    STDMETHODIMP CanSeekForward(LONG* pCanSeekForward) override;
    STDMETHODIMP CanSeekBackward(LONG* pCanSeekBackward) override;

private:
    // The peer's interface; VFW_E_NOT_CONNECTED without a peer, E_NOTIMPL when it has none.
    HRESULT GetPeer(REFIID riid, void** ppv);
    HRESULT GetPeerSeeking(IMediaSeeking** seeking);
    // One call on the peer's IMediaSeeking, or the reason there is none.
    template <class Call>
    HRESULT ForwardToPeer(Call call)
    {
        IMediaSeeking* seeking;
        HRESULT hr = GetPeerSeeking(&seeking);
        if (FAILED(hr))
            return hr;
        hr = call(seeking);
        seeking->Release();
        return hr;
    }
    // For IMediaPosition on a peer that only seeks: its IMediaSeeking in media time.
    HRESULT GetPeerSeekingInMediaTime(IMediaPosition** position, IMediaSeeking** seeking);
    HRESULT ReadPosition(HRESULT (STDMETHODCALLTYPE IMediaPosition::*get)(REFTIME*),
                         HRESULT (STDMETHODCALLTYPE IMediaSeeking::*read)(LONGLONG*), REFTIME* value);
    HRESULT CanSeek(DWORD capability, HRESULT (STDMETHODCALLTYPE IMediaPosition::*ask)(LONG*), LONG* answer);

    IPin* const m_pPin;
};
