// The module's table of creatable classes and the class factory that serves one entry.
// A module defines
//     CFactoryTemplate g_Templates[] = {{L"Name", &CLSID_Name, CreateName, nullptr, &setupData}};
//     int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);
// and exports DllGetClassObject, DllCanUnloadNow and its DllRegisterServer and
// DllUnregisterServer, which call AMovieDllRegisterServer2 (DllEntry.h).
#pragma once

#include "platform/directshow/Unknown.h"

// Called with TRUE when the module is loaded and FALSE when it is unloaded.
typedef void (*LPFNInitRoutine)(BOOL bLoading, const CLSID* rclsid);

class CFactoryTemplate {
public:
    const WCHAR* m_Name;
    const CLSID* m_ClsID;
    LPFNNewCOMObject m_lpfnNew;
    LPFNInitRoutine m_lpfnInit;
    // Filter mapper data, or null for a class that is only a COM server (a page).
    const AMOVIESETUP_FILTER* m_pAMovieSetup_Filter;

    BOOL IsClassID(REFCLSID rclsid) const { return IsEqualCLSID(*m_ClsID, rclsid); }
    CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr) const { return m_lpfnNew(outer, phr); }
};

// Counts as a module object while it exists, and counts LockServer locks besides.
class CClassFactory : public IClassFactory, public CBaseObject {
public:
    explicit CClassFactory(const CFactoryTemplate* pTemplate);

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP CreateInstance(LPUNKNOWN pUnkOuter, REFIID riid, void** ppv) override;
    STDMETHODIMP LockServer(BOOL fLock) override;

    static bool IsLocked();

private:
    volatile LONG m_cRef = 0;
    const CFactoryTemplate* const m_pTemplate;
    static LONG m_cLocked;
};
