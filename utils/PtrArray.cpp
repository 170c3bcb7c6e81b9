/*
 * Stores pointers as raw bytes in a byte buffer and derives the count from its size, so no
 * separate counter has to be kept in step.
 */
#include "utils/PtrArray.h"

#include <cstring>

void* CPtrArray::At(int index) const
{
    if (index < 0 || index >= Count())
        return nullptr;
    return Elements()[index];
}

int CPtrArray::Add(void* pointer)
{
    int index = Count();
    return m_storage.Append(&pointer, sizeof pointer) == sizeof pointer ? index : -1;
}

int CPtrArray::Insert(void* pointer, int index)
{
    // With three elements, index -1 or 7 both become 3, which appends.
    if (index < 0 || index > Count())
        index = Count();
    uint32_t offset = static_cast<uint32_t>(index) * sizeof pointer;
    return m_storage.Insert(&pointer, sizeof pointer, offset) == sizeof pointer ? index : -1;
}

int CPtrArray::IndexOf(const void* pointer) const
{
    for (int i = Count() - 1; i >= 0; --i) {
        if (Elements()[i] == pointer)
            return i;
    }
    return -1;
}

void CPtrArray::RemoveAt(int index)
{
    int count = Count();
    // Also catches the -1 that Remove passes on for an absent pointer.
    if (index < 0 || index >= count)
        return;
    void** elements = Elements();
    // Removing index 1 of 5 moves three pointers down.
    std::memmove(elements + index, elements + index + 1, (count - index - 1) * sizeof(void*));
    m_storage.Truncate(m_storage.Size() - sizeof(void*));
}
