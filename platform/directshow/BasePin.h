// What input and output pins share: IPin connection handling with media-type agreement
// and IQualityControl. A pin lives inside its filter, so its references are the
// filter's. Derived pins decide the types (CheckMediaType, GetMediaType) and what a
// connection sets up and tears down (CheckConnect, CompleteConnect, BreakConnect).
#pragma once

#include "platform/directshow/CritSec.h"
#include "platform/directshow/MediaType.h"
#include "platform/directshow/Unknown.h"

class CBaseFilter;

class CBasePin : public CUnknown, public IPin, public IQualityControl {
public:
    CBasePin(LPCTSTR objectName, CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR pinName,
             PIN_DIRECTION direction);
    ~CBasePin() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

    // IPin
    STDMETHODIMP Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP Disconnect() override;
    STDMETHODIMP ConnectedTo(IPin** pPin) override;
    STDMETHODIMP ConnectionMediaType(AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP QueryPinInfo(PIN_INFO* pInfo) override;
    STDMETHODIMP QueryDirection(PIN_DIRECTION* pPinDir) override;
    STDMETHODIMP QueryId(LPWSTR* Id) override;
    STDMETHODIMP QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    STDMETHODIMP EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    // E_NOTIMPL is the documented answer for "every input feeds every output".
    STDMETHODIMP QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    STDMETHODIMP EndOfStream() override;
    STDMETHODIMP NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;

    // IQualityControl
    STDMETHODIMP SetSink(IQualityControl* piqc) override;

    // S_OK accepts the type; anything else refuses it.
    virtual HRESULT CheckMediaType(const CMediaType* pmt) = 0;
    // Copies the agreed type into m_mt.
    virtual HRESULT SetMediaType(const CMediaType* pmt);
    // The pin's preferred types; past the last, VFW_S_NO_MORE_ITEMS. The default has none.
    virtual HRESULT GetMediaType(int iPosition, CMediaType* pMediaType);
    virtual LONG GetMediaTypeVersion();

    // Refuses a peer of the same direction.
    virtual HRESULT CheckConnect(IPin* pPin);
    virtual HRESULT CompleteConnect(IPin* pReceivePin);
    virtual HRESULT BreakConnect();
    // The filter leaving and entering the stopped state, for connected pins only.
    virtual HRESULT Active();
    virtual HRESULT Inactive();

    bool IsConnected() const { return m_Connected != nullptr; }
    bool IsStopped() const;
    LPCWSTR Name() const { return m_pName; }
    const CMediaType& CurrentMediaType() const { return m_mt; }

protected:
    void IncrementTypeVersion() { InterlockedIncrement(&m_TypeVersion); }
    virtual HRESULT AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT AttemptConnection(IPin* pReceivePin, const CMediaType* pmt);
    HRESULT TryMediaTypes(IPin* pReceivePin, const CMediaType* partial, IEnumMediaTypes* types);

    WCHAR* m_pName = nullptr;
    IPin* m_Connected = nullptr;
    const PIN_DIRECTION m_dir;
    CCritSec* const m_pLock;
    CBaseFilter* const m_pFilter;
    // Set through SetSink; not counted, as the documentation asks.
    IQualityControl* m_pQSink = nullptr;
    CMediaType m_mt;
    // The segment of the last NewSegment.
    REFERENCE_TIME m_tStart = 0;
    REFERENCE_TIME m_tStop = MAX_TIME;
    double m_dRate = 1.0;

private:
    volatile LONG m_TypeVersion = 1;
};

// An AM_MEDIA_TYPE from an interface call, seen through the class that adds no members.
inline const CMediaType* AsMediaType(const AM_MEDIA_TYPE* pmt)
{
    return static_cast<const CMediaType*>(pmt);
}
