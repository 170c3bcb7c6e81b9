/*
 * Tries COM activation first, then falls back to the DLL in the executable's folder and asks its
 * exported class factory for the same CLSID. Both ways end in one IBaseFilter reference, and an
 * empty one means that neither worked. CoCreateInstance needs COM initialised on the calling
 * thread; without it only the fallback can succeed.
 */
#include "tools/qt3gp-export/FilterLoader.h"

#include <string>

#include "include/qt3gpsink.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFn)(REFCLSID, REFIID, void**);

CComRef<IBaseFilter> FromModuleBesideProgram()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    // A path too long for the buffer returns MAX_PATH, not 0, so both count as failure.
    if (length == 0 || length >= MAX_PATH)
        return CComRef<IBaseFilter>();
    std::string module(path, length);
    // Keeps the text up to the last separator: C:\tools\export.exe gives C:\tools\qt3gpsink.dll.
    module = module.substr(0, module.find_last_of("\\/") + 1) + "qt3gpsink.dll";
    // Kept loaded for the life of the process: the filter lives in it.
    HMODULE library = LoadLibraryA(module.c_str());
    if (library == nullptr)
        return CComRef<IBaseFilter>();
    auto entry = reinterpret_cast<DllGetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    CComRef<IClassFactory> factory;
    CComRef<IBaseFilter> filter;
    if (entry != nullptr && SUCCEEDED(entry(CLSID_Qt3gpExportFilter, IID_IClassFactory, factory.OutVoid())) &&
        FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, filter.OutVoid())))
        filter.Reset();
    return filter;
}

}  // namespace

CComRef<IBaseFilter> LoadExportFilter(const char** where)
{
    CComRef<IBaseFilter> filter;
    if (SUCCEEDED(CoCreateInstance(CLSID_Qt3gpExportFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   filter.OutVoid()))) {
        *where = "registered filter";
        return filter;
    }
    // where is set even if this fails, so callers must test the filter itself.
    filter = FromModuleBesideProgram();
    *where = "qt3gpsink.dll beside the program";
    return filter;
}
