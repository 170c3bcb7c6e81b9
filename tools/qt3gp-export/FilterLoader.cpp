#include "tools/qt3gp-export/FilterLoader.h"

#include <string>

#include "include/qt3gpsink.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFn)(REFCLSID, REFIID, void**);

IBaseFilter* FromModuleBesideProgram()
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return nullptr;
    std::string module(path, length);
    module = module.substr(0, module.find_last_of("\\/") + 1) + "qt3gpsink.dll";
    // Kept loaded for the life of the process: the filter lives in it.
    HMODULE library = LoadLibraryA(module.c_str());
    if (library == nullptr)
        return nullptr;
    auto entry = reinterpret_cast<DllGetClassObjectFn>(
        reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    IClassFactory* factory = nullptr;
    if (entry == nullptr ||
        FAILED(entry(CLSID_Qt3gpExportFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IBaseFilter* filter = nullptr;
    if (FAILED(factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter))))
        filter = nullptr;
    factory->Release();
    return filter;
}

}  // namespace

IBaseFilter* LoadExportFilter(const char** where)
{
    IBaseFilter* filter = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_Qt3gpExportFilter, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   reinterpret_cast<void**>(&filter)))) {
        *where = "registered filter";
        return filter;
    }
    filter = FromModuleBesideProgram();
    *where = "qt3gpsink.dll beside the program";
    return filter;
}
