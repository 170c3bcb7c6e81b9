// A growable array of plain values that reports a failed allocation instead of throwing:
// sample tables, chunk buffers and serialised atoms are built in these.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <utility>

template <class T>
class CGrowArray {
    static_assert(std::is_trivially_copyable<T>::value, "plain values only");

public:
    CGrowArray() = default;
    CGrowArray(const CGrowArray&) = delete;
    CGrowArray& operator=(const CGrowArray&) = delete;
    ~CGrowArray() { std::free(m_items); }

    T* Data() { return m_items; }
    const T* Data() const { return m_items; }
    size_t Count() const { return m_count; }
    bool IsEmpty() const { return m_count == 0; }
    T& operator[](size_t index) { return m_items[index]; }
    const T& operator[](size_t index) const { return m_items[index]; }
    T& Last() { return m_items[m_count - 1]; }
    const T& Last() const { return m_items[m_count - 1]; }

    bool Reserve(size_t capacity)
    {
        if (capacity <= m_capacity)
            return true;
        if (capacity > static_cast<size_t>(-1) / sizeof(T))
            return false;
        void* items = std::realloc(m_items, capacity * sizeof(T));
        if (items == nullptr)
            return false;
        m_items = static_cast<T*>(items);
        m_capacity = capacity;
        return true;
    }

    // Adds count uninitialised items and answers the first, or null when no memory.
    T* Extend(size_t count)
    {
        if (count > static_cast<size_t>(-1) - m_count)
            return nullptr;
        size_t needed = m_count + count;
        if (needed > m_capacity && !Reserve(needed > 2 * m_capacity ? needed : 2 * m_capacity) && !Reserve(needed))
            return nullptr;
        T* first = m_items + m_count;
        m_count = needed;
        return first;
    }

    bool Append(const T& item)
    {
        T* slot = Extend(1);
        if (slot == nullptr)
            return false;
        *slot = item;
        return true;
    }

    bool Append(const T* items, size_t count)
    {
        T* slot = Extend(count);
        if (slot == nullptr)
            return false;
        if (count > 0)
            std::memcpy(slot, items, count * sizeof(T));
        return true;
    }

    void Truncate(size_t count)
    {
        if (count < m_count)
            m_count = count;
    }
    // Empties the array and keeps its storage for reuse.
    void Clear() { m_count = 0; }
    // Trades contents and storage with other: how a buffer changes hands without a copy.
    void Swap(CGrowArray& other)
    {
        std::swap(m_items, other.m_items);
        std::swap(m_count, other.m_count);
        std::swap(m_capacity, other.m_capacity);
    }

private:
    T* m_items = nullptr;
    size_t m_count = 0;
    size_t m_capacity = 0;
};
