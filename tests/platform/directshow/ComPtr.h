// A counted interface pointer for test code.
#pragma once

#include <utility>

// Owns one reference whenever m_p is not null. A pointer from outside enters only through Out or
// OutVoid, which take over the reference the callee added.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(const ComPtr& other) : m_p(other.m_p)
    {
        if (m_p != nullptr)
            m_p->AddRef();
    }
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    // Taking the argument by value makes the copy or move first. The old pointer leaves with the
    // parameter, so self-assignment works.
    ComPtr& operator=(ComPtr other)
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset()
    {
        // The member is cleared before Release runs, so code re-entered from there finds it empty.
        if (m_p != nullptr)
            std::exchange(m_p, nullptr)->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // For out parameters: releases what is held first.
    T** Out()
    {
        Reset();
        return &m_p;
    }
    void** OutVoid() { return reinterpret_cast<void**>(Out()); }

    // The result is empty when this pointer is empty or the object refuses the interface.
    template <typename U>
    ComPtr<U> As(REFIID iid) const
    {
        ComPtr<U> result;
        if (m_p != nullptr)
            m_p->QueryInterface(iid, result.OutVoid());
        return result;
    }

private:
    T* m_p = nullptr;
};
