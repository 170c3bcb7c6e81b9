// An owned COM reference for tests: released when it goes out of scope.
#pragma once

#include <windows.h>
#include <unknwn.h>

template <class T>
class CComRef {
public:
    CComRef() = default;
    explicit CComRef(T* pointer) : m_pointer(pointer) {}
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef() { Reset(); }

    void Reset()
    {
        if (m_pointer != nullptr)
            m_pointer->Release();
        m_pointer = nullptr;
    }
    T** Out()
    {
        Reset();
        return &m_pointer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }
    T* operator->() const { return m_pointer; }
    T* Get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

// The object's identity: its IUnknown, compared by address (the reference is dropped).
inline IUnknown* Identity(IUnknown* object)
{
    IUnknown* unknown = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return nullptr;
    unknown->Release();
    return unknown;
}
