/*
 * Answers COM's requests for class objects from g_Templates and writes or removes the module's
 * registry entries. DllGetClassObject looks up the class id and wraps the matching entry in a new
 * class factory; DllCanUnloadNow weighs live objects and server locks. Registration goes over the
 * table twice, class keys first and filter setups second, and removal takes the two in the
 * opposite order. Every loop relies on g_cTemplates being the table's true length.
 */
#include "platform/directshow/DllEntry.h"

#include <cwchar>
#include <new>

#include "platform/directshow/FilterSetup.h"
#include "platform/directshow/ModuleHandle.h"

namespace {

// Room for the 6 characters of the CLSID prefix and the 39 StringFromGUID2 writes: a braced id of
// 38 characters and its terminator.
constexpr int kClsidKeyLength = 6 + 39;

bool ClsidKeyName(const CLSID& clsid, WCHAR (&key)[kClsidKeyLength])
{
    std::wmemcpy(key, L"CLSID\\", 6);
    return StringFromGUID2(clsid, key + 6, 39) != 0;
}

HRESULT FromWin32(LONG error)
{
    // For example, ERROR_ACCESS_DENIED (5) becomes 0x80070005.
    return error == ERROR_SUCCESS ? S_OK : HRESULT_FROM_WIN32(static_cast<DWORD>(error));
}

HRESULT SetText(HKEY key, const WCHAR* name, const WCHAR* text)
{
    // REG_SZ data is measured in bytes, terminator included: "Both" takes (4 + 1) * 2 = 10. A null
    // name sets the key's default value.
    DWORD bytes = static_cast<DWORD>((std::wcslen(text) + 1) * sizeof(WCHAR));
    return FromWin32(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes));
}

HRESULT RegisterServer(const CFactoryTemplate& entry, const WCHAR* modulePath)
{
    WCHAR keyName[kClsidKeyLength];
    if (!ClsidKeyName(*entry.m_ClsID, keyName))
        return E_FAIL;
    HKEY classKey = nullptr;
    HRESULT hr = FromWin32(RegCreateKeyExW(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr,
                                           &classKey, nullptr));
    if (FAILED(hr))
        return hr;
    hr = SetText(classKey, nullptr, entry.m_Name != nullptr ? entry.m_Name : L"");
    HKEY serverKey = nullptr;
    if (SUCCEEDED(hr))
        hr = FromWin32(RegCreateKeyExW(classKey, L"InprocServer32", 0, nullptr, 0, KEY_WRITE, nullptr, &serverKey,
                                       nullptr));
    if (SUCCEEDED(hr)) {
        hr = SetText(serverKey, nullptr, modulePath);
        if (SUCCEEDED(hr))
            hr = SetText(serverKey, L"ThreadingModel", L"Both");
        RegCloseKey(serverKey);
    }
    RegCloseKey(classKey);
    return hr;
}

HRESULT UnregisterServer(const CFactoryTemplate& entry)
{
    WCHAR keyName[kClsidKeyLength];
    if (!ClsidKeyName(*entry.m_ClsID, keyName))
        return E_FAIL;
    LONG error = RegDeleteTreeW(HKEY_CLASSES_ROOT, keyName);
    // A key that is already gone counts as success, so unregistering twice does not fail here.
    return error == ERROR_FILE_NOT_FOUND ? S_OK : FromWin32(error);
}

HRESULT Register(const WCHAR* modulePath)
{
    for (int i = 0; i < g_cTemplates; ++i) {
        // The first failure ends the registration and leaves in place what earlier entries wrote.
        HRESULT hr = RegisterServer(g_Templates[i], modulePath);
        if (FAILED(hr))
            return hr;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter == nullptr)
            continue;
        HRESULT hr = RegisterFilterSetup(g_Templates[i].m_pAMovieSetup_Filter, true);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// Removes as much as it can and answers the first failure.
HRESULT Unregister()
{
    HRESULT result = S_OK;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_pAMovieSetup_Filter == nullptr)
            continue;
        HRESULT hr = RegisterFilterSetup(g_Templates[i].m_pAMovieSetup_Filter, false);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    for (int i = 0; i < g_cTemplates; ++i) {
        HRESULT hr = UnregisterServer(g_Templates[i]);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

}  // namespace

STDAPI DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (riid != IID_IClassFactory && riid != IID_IUnknown)
        return E_NOINTERFACE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (!g_Templates[i].IsClassID(rclsid))
            continue;
        CClassFactory* factory = new (std::nothrow) CClassFactory(&g_Templates[i]);
        if (factory == nullptr)
            return E_OUTOFMEMORY;
        // This reference belongs to the caller, who must release it.
        factory->AddRef();
        *ppv = static_cast<IClassFactory*>(factory);
        return S_OK;
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

STDAPI DllCanUnloadNow()
{
    return CBaseObject::ObjectsActive() == 0 && !CClassFactory::IsLocked() ? S_OK : S_FALSE;
}

STDAPI AMovieDllRegisterServer2(BOOL bRegister)
{
    WCHAR modulePath[MAX_PATH];
    DWORD length = GetModuleFileNameW(ModuleHandle(), modulePath, MAX_PATH);
    // A path that does not fit is cut off and reported with length MAX_PATH; it must not end up in
    // InprocServer32.
    if (length == 0 || length >= MAX_PATH)
        return E_FAIL;
    // The filter mapper is a COM object; registration tools do not always start COM.
    HRESULT com = CoInitialize(nullptr);
    HRESULT hr = bRegister ? Register(modulePath) : Unregister();
    // S_FALSE, meaning COM was already started on this thread, also needs its CoUninitialize. A
    // failure such as RPC_E_CHANGED_MODE must not be balanced, and the registration has been
    // attempted regardless.
    if (SUCCEEDED(com))
        CoUninitialize();
    return hr;
}

BOOL WINAPI DllEntryPoint(HINSTANCE, ULONG ulReason, LPVOID)
{
    // Threads coming and going run no init routines. Called from DllMain, the routines run under
    // the loader lock, so they must not load libraries or wait for other threads.
    if (ulReason != DLL_PROCESS_ATTACH && ulReason != DLL_PROCESS_DETACH)
        return TRUE;
    for (int i = 0; i < g_cTemplates; ++i) {
        if (g_Templates[i].m_lpfnInit != nullptr)
            g_Templates[i].m_lpfnInit(ulReason == DLL_PROCESS_ATTACH, g_Templates[i].m_ClsID);
    }
    return TRUE;
}
