/*
 * Appends atoms to one byte array, leaving sizes and child counts to be filled in once they are
 * known. m_open is the stack of parents not yet closed; each new atom is counted in the innermost
 * one. Close every parent before using the bytes, since its size stays zero until then.
 */
#include "qtml/file/AtomContainerWriter.h"

#include <cstring>

#include "qtml/file/AtomContainerReader.h"
#include "qtml/file/BigEndian.h"

CAtomContainerWriter::CAtomContainerWriter()
{
    uint8_t* header = m_bytes.Extend(CAtomContainerReader::kContainerHeaderSize);
    if (header == nullptr)
        m_failed = true;
    else
        std::memset(header, 0, CAtomContainerReader::kContainerHeaderSize);
}

void CAtomContainerWriter::AddHeader(OSType type, int32_t id)
{
    uint8_t* header = m_bytes.Extend(CAtomContainerReader::kAtomHeaderSize);
    if (header == nullptr) {
        m_failed = true;
        return;
    }
    std::memset(header, 0, CAtomContainerReader::kAtomHeaderSize);
    StoreBig32(header + 4, type);
    StoreBig32(header + 8, static_cast<uint32_t>(id));
}

void CAtomContainerWriter::CountChild()
{
    // With no parent open the atom is at the top level, which keeps no count.
    if (!m_open.IsEmpty())
        ++m_open.Last().children;
}

void CAtomContainerWriter::BeginParent(OSType type, int32_t id)
{
    if (m_failed)
        return;
    // Counted before this atom is pushed, or it would count itself as its own child.
    CountChild();
    // An offset rather than a pointer, since growing the array may move it.
    uint32_t offset = static_cast<uint32_t>(m_bytes.Count());
    AddHeader(type, id);
    if (!m_failed && !m_open.Append(COpenParent{offset, 0}))
        m_failed = true;
}

void CAtomContainerWriter::EndParent()
{
    if (m_failed || m_open.IsEmpty())
        return;
    COpenParent parent = m_open.Last();
    m_open.Truncate(m_open.Count() - 1);
    uint8_t* header = m_bytes.Data() + parent.offset;
    // The size covers the header: two leaves of 4 data bytes give 20 + 24 + 24 = 68, with a child
    // count of 2.
    StoreBig32(header, static_cast<uint32_t>(m_bytes.Count() - parent.offset));
    StoreBig16(header + 14, parent.children);
}

void CAtomContainerWriter::AddLeaf(OSType type, int32_t id, const void* data, uint32_t size)
{
    if (m_failed)
        return;
    CountChild();
    uint32_t offset = static_cast<uint32_t>(m_bytes.Count());
    AddHeader(type, id);
    if (m_failed || !m_bytes.Append(static_cast<const uint8_t*>(data), size)) {
        m_failed = true;
        return;
    }
    StoreBig32(m_bytes.Data() + offset, CAtomContainerReader::kAtomHeaderSize + size);
}
