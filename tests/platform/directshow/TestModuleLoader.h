// The test module loaded by name, with its entry points.
#pragma once

#include "platform/directshow/ComRef.h"
#include "platform/directshow/DirectShow.h"

class CTestModuleLoader {
public:
    CTestModuleLoader() = default;
    CTestModuleLoader(const CTestModuleLoader&) = delete;
    CTestModuleLoader& operator=(const CTestModuleLoader&) = delete;
    ~CTestModuleLoader();

    bool Load();
    // An object of the module's class, made by the module's own class factory.
    template <typename T>
    CComRef<T> Create(REFCLSID clsid, REFIID iid) const
    {
        CComRef<IClassFactory> factory;
        CComRef<T> object;
        if (SUCCEEDED(getClassObject(clsid, IID_IClassFactory, factory.OutVoid())))
            factory->CreateInstance(nullptr, iid, object.OutVoid());
        return object;
    }

    HMODULE module = nullptr;
    HRESULT(STDAPICALLTYPE* getClassObject)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* canUnloadNow)() = nullptr;
    HRESULT(STDAPICALLTYPE* registerServer)() = nullptr;
    HRESULT(STDAPICALLTYPE* unregisterServer)() = nullptr;
};
