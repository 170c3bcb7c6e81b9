/*
 * Keeps bytes in one heap block, with the size in use apart from the capacity. Append, Insert and,
 * through Append, Assign get their room from Resize, which replaces the block only when the
 * capacity is too small.
 */
#include "utils/ByteBuffer.h"

#include <cstring>
#include <new>

CByteBuffer::~CByteBuffer()
{
    delete[] m_data;
}

void CByteBuffer::Clear()
{
    delete[] m_data;
    m_data = nullptr;
    m_size = 0;
    m_capacity = 0;
}

bool CByteBuffer::Resize(uint32_t newSize, bool keepContents, bool headroom)
{
    if (m_capacity >= newSize) {
        m_size = newSize;
        return true;
    }
    // An eighth more than asked for spares later appends a copy: 800 bytes get a block of 900. The
    // 64-bit product cannot wrap before it is capped.
    uint64_t capacity = headroom ? static_cast<uint64_t>(newSize) * 9 / 8 : newSize;
    if (capacity > UINT32_MAX)
        capacity = UINT32_MAX;
    uint8_t* block = new (std::nothrow) uint8_t[capacity];
    if (block == nullptr)
        return false;
    if (keepContents && m_size > 0)
        std::memcpy(block, m_data, m_size);
    delete[] m_data;
    m_data = block;
    m_size = newSize;
    m_capacity = static_cast<uint32_t>(capacity);
    return true;
}

uint32_t CByteBuffer::Append(const void* bytes, uint32_t length)
{
    uint32_t oldSize = m_size;
    // Compared by subtraction, as the sum of the sizes could wrap.
    if (length > UINT32_MAX - oldSize || !Resize(oldSize + length, true, true))
        return 0;
    if (length > 0)
        std::memcpy(m_data + oldSize, bytes, length);
    return length;
}

uint32_t CByteBuffer::Insert(const void* bytes, uint32_t length, uint32_t offset)
{
    uint32_t oldSize = m_size;
    if (offset > oldSize)
        offset = oldSize;
    if (length > UINT32_MAX - oldSize || !Resize(oldSize + length, true, true))
        return 0;
    // memmove stands for the temporary copy: source and destination may overlap.
    std::memmove(m_data + offset + length, m_data + offset, oldSize - offset);
    if (length > 0)
        std::memcpy(m_data + offset, bytes, length);
    return length;
}

void CByteBuffer::Truncate(uint32_t newSize)
{
    if (newSize <= m_size)
        m_size = newSize;
}

void CByteBuffer::Assign(const CByteBuffer& other)
{
    if (&other == this)
        return;
    // The self test above matters because Clear frees the block that Append would then read.
    Clear();
    Append(other.Data(), other.Size());
}
