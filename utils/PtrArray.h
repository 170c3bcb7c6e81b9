// An array of object pointers in insertion order. It never owns what it points to.
#pragma once

#include "utils/ByteBuffer.h"

class CPtrArray {
public:
    CPtrArray() = default;
    virtual ~CPtrArray() = default;

    int Count() const { return static_cast<int>(m_storage.Size() / sizeof(void*)); }
    void* At(int index) const;
    // Both answer the index used, or -1 when no memory could be had.
    int Add(void* pointer);
    int Insert(void* pointer, int index);
    // The index of the last element equal to pointer, or -1.
    int IndexOf(const void* pointer) const;
    void RemoveAt(int index);
    void Remove(const void* pointer) { RemoveAt(IndexOf(pointer)); }
    void Clear() { m_storage.Clear(); }

private:
    void** Elements() const { return reinterpret_cast<void**>(m_storage.Data()); }

    CByteBuffer m_storage;
};
