/*
 * Implements the class factory that turns one table entry into objects. CreateInstance has the
 * template build the object, then asks that object for the wanted interface. The lock count is
 * shared by all factories, so a lock taken through one counts for the whole module.
 */
#include "platform/directshow/FactoryTemplate.h"

LONG CClassFactory::m_cLocked = 0;

CClassFactory::CClassFactory(const CFactoryTemplate* pTemplate)
    : m_pTemplate(pTemplate)
{
}

STDMETHODIMP CClassFactory::QueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IClassFactory) {
        *ppv = static_cast<IClassFactory*>(this);
        AddRef();
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) CClassFactory::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_cRef));
}

STDMETHODIMP_(ULONG) CClassFactory::Release()
{
    LONG count = InterlockedDecrement(&m_cRef);
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

STDMETHODIMP CClassFactory::CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    // An aggregating caller must ask for the inner object's own IUnknown.
    if (pUnkOuter != nullptr && riid != IID_IUnknown)
        return E_NOINTERFACE;
    HRESULT hr = S_OK;
    CUnknown* object = m_pTemplate->CreateInstance(pUnkOuter, &hr);
    if (object == nullptr)
        return FAILED(hr) ? hr : E_OUTOFMEMORY;
    // The template can return an object and still report failure through hr. No reference has been
    // taken here yet, so the object is deleted directly.
    if (FAILED(hr)) {
        delete object;
        return hr;
    }
    // The temporary reference makes a failed query delete the object.
    object->NonDelegatingAddRef();
    // The non-delegating calls reach the object itself; under aggregation the ordinary ones would
    // go to pUnkOuter.
    hr = object->NonDelegatingQueryInterface(riid, ppv);
    object->NonDelegatingRelease();
    return hr;
}

STDMETHODIMP CClassFactory::LockServer(BOOL fLock)
{
    if (fLock)
        InterlockedIncrement(&m_cLocked);
    else
        InterlockedDecrement(&m_cLocked);
    return S_OK;
}

bool CClassFactory::IsLocked()
{
    // Exchanging 0 for 0 leaves the count as it is, which makes this an atomic read.
    return InterlockedCompareExchange(&m_cLocked, 0, 0) != 0;
}
