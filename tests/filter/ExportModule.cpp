/*
 * Gives tests the module's exports without a registry lookup. The DLL is loaded on first use and
 * each export is looked up by name at every call. CreateModuleObject builds on ModuleClassObject,
 * which reaches the DLL through ModuleEntry and ExportModule. A missing DLL or export becomes
 * E_FAIL or false.
 */
#include "tests/filter/ExportModule.h"

#include <unknwn.h>

namespace {

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFn)(REFCLSID, REFIID, void**);
typedef HRESULT(STDAPICALLTYPE* DllCanUnloadNowFn)();
typedef short(__cdecl* ScriptNextDialogFn)(long action, const void* settings, long size);

template <class Fn>
Fn ModuleEntry(const char* name)
{
    HMODULE module = ExportModule();
    return module != nullptr ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

}  // namespace

HMODULE ExportModule()
{
    // Initialised once, so a failed load stays null and is not retried. This code never frees the
    // handle, which keeps looked-up entry pointers valid.
    static HMODULE module = LoadLibraryA("qt3gpsink.dll");
    return module;
}

HRESULT ModuleClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    auto entry = ModuleEntry<DllGetClassObjectFn>("DllGetClassObject");
    return entry != nullptr ? entry(clsid, riid, object) : E_FAIL;
}

HRESULT ModuleCanUnloadNow()
{
    auto entry = ModuleEntry<DllCanUnloadNowFn>("DllCanUnloadNow");
    return entry != nullptr ? entry() : E_FAIL;
}

HRESULT CreateModuleObject(REFCLSID clsid, REFIID riid, void** object)
{
    IClassFactory* factory = nullptr;
    HRESULT hr = ModuleClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    hr = factory->CreateInstance(nullptr, riid, object);
    // Released whether or not CreateInstance succeeded; a created object holds its own reference.
    factory->Release();
    return hr;
}

bool ScriptNextDialog(EDialogAnswer answer, const void* settings, long size)
{
    // The same file the module binds: QTMLClient.dll beside it.
    static HMODULE client = LoadLibraryA("QTMLClient.dll");
    auto script = client != nullptr ? reinterpret_cast<ScriptNextDialogFn>(reinterpret_cast<void*>(
                                          GetProcAddress(client, "QTMLScriptNextDialog")))
                                    : nullptr;
    return script != nullptr && script(static_cast<long>(answer), settings, size) == 0;
}

std::string OutputFolder(const char* name)
{
    char full[MAX_PATH];
    std::string relative = std::string("..\\") + name;
    // Resolved against the current directory, not the program's: from C:\t\bin, "out" gives
    // C:\t\out.
    GetFullPathNameA(relative.c_str(), MAX_PATH, full, nullptr);
    CreateDirectoryA(full, nullptr);
    return full;
}

std::wstring Wide(const std::string& text)
{
    // Widens byte by byte without decoding a code page, so text must be ASCII.
    return std::wstring(text.begin(), text.end());
}
