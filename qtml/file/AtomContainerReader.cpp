/*
 * Checks a serialised atom tree once, then looks up atoms in it by walking siblings size by size.
 * Parse has to succeed first, because the lookups rely on the sizes and child counts it checked.
 * The bytes are not copied, so the caller's buffer must outlive the reader and every data pointer
 * it answers.
 */
#include "qtml/file/AtomContainerReader.h"

#include "qtml/file/BigEndian.h"

namespace {

// Field offsets inside an atom header.
constexpr uint32_t kSizeAt = 0;
constexpr uint32_t kTypeAt = 4;
constexpr uint32_t kIdAt = 8;
constexpr uint32_t kChildCountAt = 14;

// The top level of a container has no child count of its own.
constexpr uint32_t kAnyCount = 0xFFFFFFFFu;

}  // namespace

bool CAtomContainerReader::Parse(const uint8_t* bytes, uint32_t size)
{
    m_bytes = nullptr;
    m_size = 0;
    if (bytes == nullptr || size < kContainerHeaderSize || size > kMaxSize)
        return false;
    m_bytes = bytes;
    m_size = size;
    if (!CheckAtoms(kContainerHeaderSize, size, kAnyCount, 0)) {
        m_bytes = nullptr;
        m_size = 0;
        return false;
    }
    return true;
}

// The atoms between begin and end must tile that range exactly, expectedCount of them.
bool CAtomContainerReader::CheckAtoms(uint32_t begin, uint32_t end, uint32_t expectedCount, int depth) const
{
    // Bounds the recursion, and with it the stack that a deeply nested container can use.
    if (depth >= kMaxDepth)
        return false;
    uint32_t count = 0;
    uint32_t at = begin;
    while (at < end) {
        if (end - at < kAtomHeaderSize)
            return false;
        uint32_t atomSize = LoadBig32(m_bytes + at + kSizeAt);
        // Comparing with end - at cannot overflow, while at + atomSize could. In a 36-byte
        // container, a 24-byte atom at 12 fits exactly.
        if (atomSize < kAtomHeaderSize || atomSize > end - at)
            return false;
        uint16_t children = LoadBig16(m_bytes + at + kChildCountAt);
        // A child count of zero marks a leaf, whose data is not looked into.
        if (children > 0 && !CheckAtoms(at + kAtomHeaderSize, at + atomSize, children, depth + 1))
            return false;
        at += atomSize;
        ++count;
    }
    return expectedCount == kAnyCount || count == expectedCount;
}

bool CAtomContainerReader::FindChild(const CAtom* parent, OSType type, int32_t id, CAtom& child) const
{
    if (m_bytes == nullptr)
        return false;
    uint32_t at = kContainerHeaderSize;
    uint32_t end = m_size;
    if (parent != nullptr) {
        if (parent->childCount == 0)
            return false;
        at = parent->offset + kAtomHeaderSize;
        end = parent->offset + parent->size;
    }
    // Ends because Parse has refused sizes below the header's 20 bytes. Of two siblings with the
    // same type and id the first is found, and child is left alone when none matches.
    while (at < end) {
        uint32_t atomSize = LoadBig32(m_bytes + at + kSizeAt);
        if (LoadBig32(m_bytes + at + kTypeAt) == type && static_cast<int32_t>(LoadBig32(m_bytes + at + kIdAt)) == id) {
            child.offset = at;
            child.size = atomSize;
            child.childCount = LoadBig16(m_bytes + at + kChildCountAt);
            return true;
        }
        at += atomSize;
    }
    return false;
}

bool CAtomContainerReader::LeafData(const CAtom& atom, const uint8_t*& data, uint32_t& size) const
{
    if (m_bytes == nullptr || atom.childCount != 0)
        return false;
    data = m_bytes + atom.offset + kAtomHeaderSize;
    // Zero for an atom that is only a header.
    size = atom.size - kAtomHeaderSize;
    return true;
}
