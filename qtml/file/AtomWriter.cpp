/*
 * Every write goes through Extend, which after one failure adds nothing more, so callers can write
 * a whole box and check Failed once at the end. Begin and End pair up by mark, and nested boxes
 * are ended from the inside out.
 */
#include "qtml/file/AtomWriter.h"

#include <cstring>

#include "qtml/file/BigEndian.h"

uint8_t* CAtomWriter::Extend(size_t count)
{
    if (m_failed)
        return nullptr;
    uint8_t* p = m_out.Extend(count);
    if (p == nullptr)
        m_failed = true;
    return p;
}

size_t CAtomWriter::Begin(OSType type)
{
    // An offset into the array, which stays valid when the storage moves.
    size_t mark = m_out.Count();
    U32(0);
    U32(type);
    return mark;
}

size_t CAtomWriter::BeginFull(OSType type, uint8_t version, uint32_t flags)
{
    size_t mark = Begin(type);
    // One byte of version, three of flags: version 1 with flags 3 gives 0x01000003.
    U32((static_cast<uint32_t>(version) << 24) | (flags & 0xFFFFFFu));
    return mark;
}

void CAtomWriter::End(size_t mark)
{
    if (!m_failed)
        StoreBig32(m_out.Data() + mark, static_cast<uint32_t>(m_out.Count() - mark));
}

void CAtomWriter::U8(uint8_t value)
{
    if (uint8_t* p = Extend(1))
        *p = value;
}

void CAtomWriter::U16(uint16_t value)
{
    if (uint8_t* p = Extend(2))
        StoreBig16(p, value);
}

void CAtomWriter::U32(uint32_t value)
{
    if (uint8_t* p = Extend(4))
        StoreBig32(p, value);
}

void CAtomWriter::U64(uint64_t value)
{
    if (uint8_t* p = Extend(8))
        StoreBig64(p, value);
}

void CAtomWriter::Bytes(const void* bytes, size_t size)
{
    // Extend(0) on an array without storage answers null, which would count as a failure.
    if (size == 0)
        return;
    if (uint8_t* p = Extend(size))
        std::memcpy(p, bytes, size);
}

void CAtomWriter::Zeros(size_t count)
{
    if (count == 0)
        return;
    if (uint8_t* p = Extend(count))
        std::memset(p, 0, count);
}
