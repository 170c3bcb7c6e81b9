// An owned reference to a COM interface, released when it goes; a copy adds a reference,
// a move hands it on. For code that holds interfaces of objects it did not make: the
// host tool and the tests.
#pragma once

#include "platform/win32.h"

#include <unknwn.h>

#include <utility>

template <class T>
class CComRef {
public:
    CComRef() = default;
    // Takes over a reference the caller holds.
    explicit CComRef(T* pointer) : m_pointer(pointer) {}
    CComRef(const CComRef& other) : m_pointer(other.m_pointer)
    {
        if (m_pointer != nullptr)
            m_pointer->AddRef();
    }
    CComRef(CComRef&& other) noexcept : m_pointer(std::exchange(other.m_pointer, nullptr)) {}
    CComRef& operator=(CComRef other) noexcept
    {
        std::swap(m_pointer, other.m_pointer);
        return *this;
    }
    ~CComRef() { Reset(); }

    void Reset()
    {
        if (m_pointer != nullptr)
            std::exchange(m_pointer, nullptr)->Release();
    }
    T* Get() const { return m_pointer; }
    T* operator->() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }
    // For out parameters: releases what is held first.
    T** Out()
    {
        Reset();
        return &m_pointer;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    // The object's interface iid as a reference of its own; empty when it has none.
    template <class U>
    CComRef<U> As(REFIID iid) const
    {
        CComRef<U> result;
        if (m_pointer != nullptr)
            m_pointer->QueryInterface(iid, result.OutVoid());
        return result;
    }

private:
    T* m_pointer = nullptr;
};
