/*
 * Moves a filter between stopped, paused and running and answers the graph's questions about its
 * pins, name and clock. Run from stopped goes through Pause, which activates the connected pins;
 * Stop deactivates them, and changes between paused and running leave the pins alone. Clock, name,
 * graph pointer and state are changed under m_pLock, while NotifyEvent and StreamTime read what
 * they need without it. JoinFilterGraph has to supply a sink before NotifyEvent can deliver, and
 * SetSyncSource a clock before StreamTime can answer.
 */
#include "platform/directshow/BaseFilter.h"

#include <cwchar>
#include <new>

#include "platform/directshow/BasePin.h"
#include "platform/directshow/EnumPins.h"
#include "platform/directshow/FilterSetup.h"

CBaseFilter::CBaseFilter(LPCTSTR name, LPUNKNOWN outer, CCritSec* lock, REFCLSID clsid)
    : CUnknown(name, outer), m_pLock(lock), m_clsid(clsid)
{
}

CBaseFilter::~CBaseFilter()
{
    // The clock is the interface held with a counted reference, so it is released here; the graph
    // and sink pointers are not.
    delete[] m_pName;
    if (m_pClock != nullptr)
        m_pClock->Release();
}

STDMETHODIMP CBaseFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return GetInterface(static_cast<IBaseFilter*>(this), ppv);
    if (riid == IID_IAMovieSetup)
        return GetInterface(static_cast<IAMovieSetup*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBaseFilter::GetClassID(CLSID* pClsID)
{
    if (pClsID == nullptr)
        return E_POINTER;
    *pClsID = m_clsid;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Stop()
{
    // Pins are deactivated while m_State still holds the old state. A failing pin does not end the
    // loop: the first failure is kept for the caller, and the filter becomes stopped all the same.
    CAutoLock lock(m_pLock);
    HRESULT result = S_OK;
    if (m_State != State_Stopped) {
        for (int n = 0; n < GetPinCount(); ++n) {
            CBasePin* pin = GetPin(n);
            if (pin == nullptr || !pin->IsConnected())
                continue;
            HRESULT hr = pin->Inactive();
            if (FAILED(hr) && SUCCEEDED(result))
                result = hr;
        }
    }
    m_State = State_Stopped;
    return result;
}

STDMETHODIMP CBaseFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Coming from running, the pins are already active, so only the state changes.
    if (m_State == State_Stopped) {
        int count = GetPinCount();
        for (int n = 0; n < count; ++n) {
            CBasePin* pin = GetPin(n);
            if (pin == nullptr || !pin->IsConnected())
                continue;
            HRESULT hr = pin->Active();
            // With pins 0, 1 and 2 connected and pin 2 failing, pins 0 and 1 get Inactive but pin
            // 2 does not, so an Active override must undo its own partial work before it returns a
            // failure.
            if (FAILED(hr)) {
                // Leave no pin half started when the filter stays stopped.
                for (int back = 0; back < n; ++back) {
                    CBasePin* started = GetPin(back);
                    if (started != nullptr && started->IsConnected())
                        started->Inactive();
                }
                return hr;
            }
        }
    }
    m_State = State_Paused;
    return S_OK;
}

STDMETHODIMP CBaseFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    // Stored before the state becomes running, so StreamTime already subtracts the new start by
    // then. The Pause below takes the same lock again and relies on it being re-entrant.
    m_tStart = tStart;
    if (m_State == State_Stopped) {
        HRESULT hr = Pause();
        if (FAILED(hr))
            return hr;
    }
    m_State = State_Running;
    return S_OK;
}

// The timeout is ignored because the transitions here are complete when they return, so there is
// nothing to wait for.
STDMETHODIMP CBaseFilter::GetState(DWORD, FILTER_STATE* State)
{
    if (State == nullptr)
        return E_POINTER;
    *State = m_State;
    return S_OK;
}

STDMETHODIMP CBaseFilter::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(m_pLock);
    // Take the new reference before dropping the old one: if both are the same clock, releasing
    // first could destroy it.
    if (pClock != nullptr)
        pClock->AddRef();
    if (m_pClock != nullptr)
        m_pClock->Release();
    m_pClock = pClock;
    return S_OK;
}

STDMETHODIMP CBaseFilter::GetSyncSource(IReferenceClock** pClock)
{
    if (pClock == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    *pClock = m_pClock;
    if (m_pClock != nullptr)
        m_pClock->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::EnumPins(IEnumPins** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    CEnumPins* pins = new (std::nothrow) CEnumPins(this, nullptr);
    *ppEnum = pins;
    if (pins == nullptr)
        return E_OUTOFMEMORY;
    pins->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::FindPin(LPCWSTR Id, IPin** ppPin)
{
    if (Id == nullptr || ppPin == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    for (int n = 0; n < GetPinCount(); ++n) {
        CBasePin* pin = GetPin(n);
        // Pins without a name can't be found, and the comparison is case-sensitive. The reference
        // the caller receives lands on this filter, because pins forward their counting.
        if (pin != nullptr && pin->Name() != nullptr && std::wcscmp(pin->Name(), Id) == 0)
            return GetInterface(static_cast<IPin*>(pin), reinterpret_cast<void**>(ppPin));
    }
    *ppPin = nullptr;
    return VFW_E_NOT_FOUND;
}

STDMETHODIMP CBaseFilter::QueryFilterInfo(FILTER_INFO* pInfo)
{
    if (pInfo == nullptr)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    pInfo->achName[0] = L'\0';
    // The limit includes the terminator and longer names are cut: with MAX_FILTER_NAME at 128, a
    // name of 200 characters keeps 127.
    if (m_pName != nullptr)
        lstrcpynW(pInfo->achName, m_pName, MAX_FILTER_NAME);
    pInfo->pGraph = m_pGraph;
    if (m_pGraph != nullptr)
        m_pGraph->AddRef();
    return S_OK;
}

STDMETHODIMP CBaseFilter::JoinFilterGraph(IFilterGraph* pGraph, LPCWSTR pName)
{
    CAutoLock lock(m_pLock);
    m_pGraph = pGraph;
    // Cleared first, so that a null graph, which means leaving, or a failed query leaves no old
    // sink behind for NotifyEvent.
    m_pSink = nullptr;
    // The event sink is the graph itself, which outlives our membership in it.
    if (pGraph != nullptr && SUCCEEDED(pGraph->QueryInterface(IID_IMediaEventSink, reinterpret_cast<void**>(&m_pSink))))
        m_pSink->Release();
    delete[] m_pName;
    m_pName = nullptr;
    if (pName != nullptr) {
        size_t length = std::wcslen(pName) + 1;
        m_pName = new (std::nothrow) WCHAR[length];
        if (m_pName == nullptr)
            return E_OUTOFMEMORY;
        std::wmemcpy(m_pName, pName, length);
    }
    return S_OK;
}

STDMETHODIMP CBaseFilter::QueryVendorInfo(LPWSTR*)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBaseFilter::Register()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr)
        return S_FALSE;
    return RegisterFilterSetup(setup, true);
}

STDMETHODIMP CBaseFilter::Unregister()
{
    const AMOVIESETUP_FILTER* setup = GetSetupData();
    if (setup == nullptr)
        return S_FALSE;
    return RegisterFilterSetup(setup, false);
}

LONG CBaseFilter::GetPinVersion()
{
    // Exchanging 0 for 0 never alters the value, so this is an atomic read that pairs with
    // InterlockedIncrement.
    return InterlockedCompareExchange(&m_PinVersion, 0, 0);
}

const AMOVIESETUP_FILTER* CBaseFilter::GetSetupData()
{
    return nullptr;
}

HRESULT CBaseFilter::NotifyEvent(long EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    IMediaEventSink* sink = m_pSink;
    if (sink == nullptr)
        return VFW_E_NOT_IN_GRAPH;
    if (EventCode == EC_COMPLETE && EventParam2 == 0)
        EventParam2 = reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(this));
    return sink->Notify(EventCode, EventParam1, EventParam2);
}

// Called on streaming threads, so it takes no filter lock: the graph changes the clock
// only while the filter is stopped.
HRESULT CBaseFilter::StreamTime(REFERENCE_TIME& time)
{
    if (m_pClock == nullptr)
        return VFW_E_NO_CLOCK;
    // GetTime answers S_FALSE for a time equal to the last one; that is still the time.
    HRESULT hr = m_pClock->GetTime(&time);
    if (FAILED(hr))
        return hr;
    // With a start of 10,000,000 and a clock at 15,000,000 the result is 5,000,000, half a second
    // in 100 ns units. Before the start time is reached the result is negative.
    time -= m_tStart;
    return S_OK;
}
