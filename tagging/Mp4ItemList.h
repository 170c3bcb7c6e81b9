// The items of an 'ilst' as whole atoms, in file order: what a tag write keeps of the
// tags already in a file (another tool's too) and edits by item type. An item holds its
// value in a 'data' child: version and flags (1 for UTF-8 text), a 4-byte locale, then
// the value.
#pragma once

#include <cstdint>

#include "utils/ByteBuffer.h"

class CMp4ItemList {
public:
    static constexpr int kMaxItems = 1024;

    CMp4ItemList() = default;
    CMp4ItemList(const CMp4ItemList&) = delete;
    CMp4ItemList& operator=(const CMp4ItemList&) = delete;

    // Adds the items of an 'ilst' body; false when an item's size does not fit the body
    // or there are too many, with nothing added.
    bool AddFrom(const uint8_t* body, uint32_t size);
    // Replaces the item of the same tag (CFreeformItem::SameTag) in its place, or adds it
    // at the end.
    bool Set(const uint8_t* item, uint32_t size);
    // Removes the items of the same tag as item, which may be a bare header (with the
    // names of a freeform item).
    void Remove(const uint8_t* item, uint32_t size);
    void Clear();

    int Count() const { return m_count; }
    uint32_t TypeAt(int index) const;
    // The first 'data' child of an item: flags and value; false when it has none.
    bool ValueAt(int index, uint32_t& flags, const uint8_t*& value, uint32_t& size) const;
    // One item, whole.
    bool AppendItemTo(int index, CByteBuffer& out) const;
    // All items, in order, as an 'ilst' body.
    bool AppendTo(CByteBuffer& out) const;

private:
    struct Span {
        uint32_t offset;
        uint32_t size;
    };
    bool AddOne(const uint8_t* item, uint32_t size);

    CByteBuffer m_bytes;  // the items, each where its span says; removed ones are left behind
    Span m_items[kMaxItems] = {};
    int m_count = 0;
};
