// COM identity for every base-class object. CBaseObject counts the live objects of the
// module, which DllCanUnloadNow consults. CUnknown carries the reference count and the
// non-delegating IUnknown; when it is aggregated, its public IUnknown (DECLARE_IUNKNOWN)
// delegates to the outer object, so the outer object controls identity and lifetime.
#pragma once

#include "platform/directshow/DirectShow.h"

class CBaseObject {
public:
    CBaseObject();
    CBaseObject(const CBaseObject&) = delete;
    CBaseObject& operator=(const CBaseObject&) = delete;
    virtual ~CBaseObject();

    // Base-class objects alive in this module, class factories included.
    static LONG ObjectsActive();

private:
    static LONG m_cObjects;
};

// Same vtable layout as IUnknown, so a pointer to it can serve as the IUnknown of an
// object that is not aggregated.
struct INonDelegatingUnknown {
    virtual HRESULT STDMETHODCALLTYPE NonDelegatingQueryInterface(REFIID riid, void** ppv) = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingAddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE NonDelegatingRelease() = 0;
};

class CUnknown : public INonDelegatingUnknown, public CBaseObject {
public:
    // outer is the controlling IUnknown when aggregated, or null. The name is the
    // object's name in the usual signatures; nothing here reads it.
    CUnknown(LPCTSTR name, LPUNKNOWN outer);

    LPUNKNOWN GetOwner() const { return m_pUnknown; }

    // Derived classes answer their own interfaces and pass the rest to their base.
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) NonDelegatingAddRef() override;
    STDMETHODIMP_(ULONG) NonDelegatingRelease() override;

protected:
    volatile LONG m_cRef = 0;

private:
    LPUNKNOWN const m_pUnknown;
};

// Fills *ppv with the interface and adds a reference to it.
HRESULT GetInterface(LPUNKNOWN unknown, void** ppv);

// The public IUnknown of a CUnknown-derived class: every call goes to the owner.
#define DECLARE_IUNKNOWN                                                              \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override                     \
    {                                                                                 \
        return GetOwner()->QueryInterface(riid, ppv);                                 \
    }                                                                                 \
    STDMETHODIMP_(ULONG) AddRef() override { return GetOwner()->AddRef(); }            \
    STDMETHODIMP_(ULONG) Release() override { return GetOwner()->Release(); }

// Signature of the creation functions that the factory table names.
typedef CUnknown* (*LPFNNewCOMObject)(LPUNKNOWN outer, HRESULT* phr);
