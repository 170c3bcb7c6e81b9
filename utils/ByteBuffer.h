// A growable run of bytes: raw data, atoms, and the storage of CPtrArray.
// Grows by copying into a larger block and never shrinks its block on its own, so a
// buffer that is reused keeps the storage of the largest content it held.
#pragma once

#include <cstdint>

class CByteBuffer {
public:
    CByteBuffer() = default;
    CByteBuffer(const CByteBuffer&) = delete;
    CByteBuffer& operator=(const CByteBuffer&) = delete;
    virtual ~CByteBuffer();
    virtual void Clear();

    uint8_t* Data() const { return m_data; }
    uint32_t Size() const { return m_size; }
    uint32_t Capacity() const { return m_capacity; }
    uint8_t* At(uint32_t offset) const { return m_data + offset; }

    // Both answer the number of bytes added: length, or 0 when no memory could be had.
    uint32_t Append(const void* bytes, uint32_t length);
    uint32_t Insert(const void* bytes, uint32_t length, uint32_t offset);
    // False when the block could not be grown; the buffer is then unchanged.
    bool Resize(uint32_t newSize, bool keepContents, bool headroom);
    void Truncate(uint32_t newSize);
    void Assign(const CByteBuffer& other);

private:
    uint8_t* m_data = nullptr;
    uint32_t m_size = 0;
    uint32_t m_capacity = 0;
};
