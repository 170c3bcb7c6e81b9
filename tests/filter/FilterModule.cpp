/*
 * Fetches the class factory straight from qt3gpsink.dll: CreateExportFilter goes through
 * ModuleClassObject, which calls the entry point that ClassObjectEntry looks up, and a missing
 * library or export becomes E_FAIL there and null here.
 */
#include "tests/filter/FilterModule.h"

#include "include/qt3gpsink.h"

namespace {

typedef HRESULT(STDAPICALLTYPE* DllGetClassObjectFn)(REFCLSID, REFIID, void**);

DllGetClassObjectFn ClassObjectEntry()
{
    // The static keeps the first result, a failed load included; later calls do not load again.
    static HMODULE module = LoadLibraryA("qt3gpsink.dll");
    if (module == nullptr)
        return nullptr;
    return reinterpret_cast<DllGetClassObjectFn>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
}

}  // namespace

HRESULT ModuleClassObject(REFCLSID clsid, REFIID riid, void** object)
{
    DllGetClassObjectFn entry = ClassObjectEntry();
    return entry != nullptr ? entry(clsid, riid, object) : E_FAIL;
}

IBaseFilter* CreateExportFilter()
{
    IClassFactory* factory = nullptr;
    if (FAILED(ModuleClassObject(CLSID_Qt3gpExportFilter, IID_IClassFactory, reinterpret_cast<void**>(&factory))))
        return nullptr;
    IBaseFilter* filter = nullptr;
    factory->CreateInstance(nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&filter));
    factory->Release();
    return filter;
}
