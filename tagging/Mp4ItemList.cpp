#include "tagging/Mp4ItemList.h"

#include "tagging/AtomBytes.h"
#include "tagging/FreeformItem.h"

namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kData = FourCC('d', 'a', 't', 'a');
constexpr uint32_t kDataHeaderSize = 16;

}  // namespace

bool CMp4ItemList::AddFrom(const uint8_t* body, uint32_t size)
{
    const int countBefore = m_count;
    const uint32_t bytesBefore = m_bytes.Size();
    uint32_t position = 0;
    while (position < size) {
        // A tail too short for a header counts as size 0 and so fails the next check.
        uint32_t itemSize = size - position >= kHeaderSize ? ReadBig32(body + position) : 0;
        // The lower bound also keeps the loop moving: an item of size 0 would never advance it.
        if (itemSize < kHeaderSize || itemSize > size - position || !AddOne(body + position, itemSize)) {
            m_count = countBefore;
            m_bytes.Truncate(bytesBefore);
            return false;
        }
        position += itemSize;
    }
    return true;
}

bool CMp4ItemList::AddOne(const uint8_t* item, uint32_t size)
{
    if (m_count == kMaxItems)
        return false;
    const uint32_t offset = m_bytes.Size();
    if (m_bytes.Append(item, size) != size)
        return false;
    m_items[m_count++] = Span{offset, size};
    return true;
}

bool CMp4ItemList::Set(const uint8_t* item, uint32_t size)
{
    for (int i = 0; i < m_count; ++i) {
        if (!CFreeformItem::SameTag(m_bytes.At(m_items[i].offset), m_items[i].size, item, size))
            continue;
        const uint32_t offset = m_bytes.Size();
        if (m_bytes.Append(item, size) != size)
            return false;
        m_items[i] = Span{offset, size};
        return true;
    }
    return AddOne(item, size);
}

void CMp4ItemList::Remove(const uint8_t* item, uint32_t size)
{
    int kept = 0;
    for (int i = 0; i < m_count; ++i)
        if (!CFreeformItem::SameTag(m_bytes.At(m_items[i].offset), m_items[i].size, item, size))
            m_items[kept++] = m_items[i];
    m_count = kept;
}

void CMp4ItemList::Clear()
{
    m_count = 0;
    m_bytes.Clear();
}

uint32_t CMp4ItemList::TypeAt(int index) const
{
    return ReadBig32(m_bytes.At(m_items[index].offset + 4));
}

bool CMp4ItemList::ValueAt(int index, uint32_t& flags, const uint8_t*& value, uint32_t& size) const
{
    const uint8_t* item = m_bytes.At(m_items[index].offset);
    const uint32_t itemSize = m_items[index].size;
    uint32_t position = kHeaderSize;
    // No child may pass the item's end, so this unsigned difference cannot wrap for an item of at
    // least 8 bytes.
    while (itemSize - position >= kHeaderSize) {
        const uint32_t childSize = ReadBig32(item + position);
        if (childSize < kHeaderSize || childSize > itemSize - position)
            return false;
        if (ReadBig32(item + position + 4) == kData && childSize >= kDataHeaderSize) {
            // The top byte is the version and is masked off.
            flags = ReadBig32(item + position + 8) & 0xFFFFFFu;
            value = item + position + kDataHeaderSize;
            size = childSize - kDataHeaderSize;
            return true;
        }
        position += childSize;
    }
    return false;
}

bool CMp4ItemList::AppendItemTo(int index, CByteBuffer& out) const
{
    return out.Append(m_bytes.At(m_items[index].offset), m_items[index].size) == m_items[index].size;
}

bool CMp4ItemList::AppendTo(CByteBuffer& out) const
{
    for (int i = 0; i < m_count; ++i)
        if (!AppendItemTo(i, out))
            return false;
    return true;
}
