/*
 * Counts references for COM objects and keeps a module-wide tally of live ones through the base
 * constructor and destructor. A new object starts at zero references, so its creator takes the
 * first; the release that returns the count to zero deletes it.
 */
#include "platform/directshow/Unknown.h"

LONG CBaseObject::m_cObjects = 0;

CBaseObject::CBaseObject()
{
    InterlockedIncrement(&m_cObjects);
}

CBaseObject::~CBaseObject()
{
    InterlockedDecrement(&m_cObjects);
}

LONG CBaseObject::ObjectsActive()
{
    // Swapping 0 for 0 leaves the counter as it is and reads it atomically.
    return InterlockedCompareExchange(&m_cObjects, 0, 0);
}

CUnknown::CUnknown(LPCTSTR, LPUNKNOWN outer)
    : m_pUnknown(outer != nullptr ? outer : reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)))
{
}

STDMETHODIMP CUnknown::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    // The pointer handed out leads to the non-delegating methods, so its references count here
    // even when the object is aggregated.
    if (riid == IID_IUnknown)
        return GetInterface(reinterpret_cast<LPUNKNOWN>(static_cast<INonDelegatingUnknown*>(this)), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingAddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CUnknown::NonDelegatingRelease()
{
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0) {
        // A destructor that takes and drops a reference of its own must not delete twice.
        m_cRef = 1;
        // With the count at 1, such a pair goes to 2 and back to 1, so zero is not reached again.
        delete this;
        return 0;
    }
    return static_cast<ULONG>(count);
}

HRESULT GetInterface(LPUNKNOWN unknown, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = unknown;
    unknown->AddRef();
    return S_OK;
}
