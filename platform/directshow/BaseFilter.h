// The filter object: IBaseFilter with IMediaFilter and IPersist, and IAMovieSetup.
// Derived filters supply their pins through GetPin/GetPinCount. State changes run
// under the filter lock and activate or deactivate the connected pins; the streaming
// path never takes that lock, so Stop does not wait behind a blocked Receive.
#pragma once

#include <atomic>

#include "platform/directshow/CritSec.h"
#include "platform/directshow/Unknown.h"

class CBasePin;

class CBaseFilter : public CUnknown, public IBaseFilter, public IAMovieSetup {
public:
    // lock is the filter lock, owned by the derived filter and shared with its pins.
    CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid);
    ~CBaseFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPersist
    STDMETHODIMP GetClassID(CLSID* pClsID) override;

    // IMediaFilter
    STDMETHODIMP Stop() override;
    STDMETHODIMP Pause() override;
    STDMETHODIMP Run(REFERENCE_TIME tStart) override;
    STDMETHODIMP GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State) override;
    STDMETHODIMP SetSyncSource(IReferenceClock* pClock) override;
    STDMETHODIMP GetSyncSource(IReferenceClock** pClock) override;

    // IBaseFilter
    STDMETHODIMP EnumPins(IEnumPins** ppEnum) override;
    STDMETHODIMP FindPin(LPCWSTR Id, IPin** ppPin) override;
    STDMETHODIMP QueryFilterInfo(FILTER_INFO* pInfo) override;
    STDMETHODIMP JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName) override;
    STDMETHODIMP QueryVendorInfo(LPWSTR* pVendorInfo) override;

    // IAMovieSetup: the filter mapper entry from GetSetupData.
    STDMETHODIMP Register() override;
    STDMETHODIMP Unregister() override;

    virtual int GetPinCount() = 0;
    // Null for a position without a pin.
    virtual CBasePin* GetPin(int n) = 0;
    // Pin enumerators go out of sync when this changes.
    virtual LONG GetPinVersion();
    // Null when the filter is not registered through IAMovieSetup.
    virtual const AMOVIESETUP_FILTER* GetSetupData();

    // Sends an event to the graph; EC_COMPLETE without a filter gets this filter.
    HRESULT NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2);
    // Reference clock time less the stream start given to Run.
    HRESULT StreamTime(REFERENCE_TIME& time);

    bool IsActive() const { return m_State != State_Stopped; }
    bool IsStopped() const { return m_State == State_Stopped; }

protected:
    void IncrementPinVersion() { InterlockedIncrement(&m_PinVersion); }

    std::atomic<FILTER_STATE> m_State{State_Stopped};
    IReferenceClock* m_pClock = nullptr;
    REFERENCE_TIME m_tStart = 0;
    CCritSec* const m_pLock;
    // The graph holds the filter, so neither the graph nor its event sink is counted.
    IFilterGraph* m_pGraph = nullptr;
    IMediaEventSink* m_pSink = nullptr;
    WCHAR* m_pName = nullptr;

private:
    const CLSID m_clsid;
    volatile LONG m_PinVersion = 1;
};
