#include "tagging/FreeformItem.h"

#include <cstring>

namespace {

constexpr uint32_t kHeaderSize = 8;
// A 'mean' or 'name' child: header, version and flags, then the text.
constexpr uint32_t kNameHeaderSize = 12;
constexpr uint32_t kMean = FourCC('m', 'e', 'a', 'n');
constexpr uint32_t kName = FourCC('n', 'a', 'm', 'e');
const char kFamily[] = "com.apple.iTunes";

struct CFreeformTag {
    const char* tagId;
    const char* name;
};

const CFreeformTag kTags[] = {
    {"TXT", "LYRICIST"},
};

bool AppendChild(CByteBuffer& out, uint32_t type, const char* text)
{
    const uint32_t length = static_cast<uint32_t>(std::strlen(text));
    uint8_t head[kNameHeaderSize] = {};
    WriteBig32(head, kNameHeaderSize + length);
    WriteBig32(head + 4, type);
    return out.Append(head, sizeof head) == sizeof head && out.Append(text, length) == length;
}

// The text of the first child of that type among the item's children.
bool ChildText(const uint8_t* item, uint32_t size, uint32_t type, const uint8_t*& text, uint32_t& length)
{
    for (uint32_t position = kHeaderSize; size - position >= kHeaderSize;) {
        const uint32_t childSize = ReadBig32(item + position);
        if (childSize < kHeaderSize || childSize > size - position)
            return false;
        if (ReadBig32(item + position + 4) == type) {
            if (childSize < kNameHeaderSize)
                return false;
            text = item + position + kNameHeaderSize;
            length = childSize - kNameHeaderSize;
            return true;
        }
        position += childSize;
    }
    return false;
}

}  // namespace

const char* CFreeformItem::NameOf(const char* tagId)
{
    for (const CFreeformTag& tag : kTags)
        if (std::strcmp(tag.tagId, tagId) == 0)
            return tag.name;
    return nullptr;
}

const char* CFreeformItem::TagIdOf(const uint8_t* name, uint32_t size)
{
    for (const CFreeformTag& tag : kTags)
        if (std::strlen(tag.name) == size && std::memcmp(tag.name, name, size) == 0)
            return tag.tagId;
    return nullptr;
}

bool CFreeformItem::AppendNames(const char* name, CByteBuffer& out)
{
    return AppendChild(out, kMean, kFamily) && AppendChild(out, kName, name);
}

bool CFreeformItem::NameIn(const uint8_t* item, uint32_t size, const uint8_t*& name, uint32_t& nameSize)
{
    const uint8_t* family = nullptr;
    uint32_t familySize = 0;
    return size >= kHeaderSize && ReadBig32(item + 4) == kType &&
           ChildText(item, size, kMean, family, familySize) && familySize == sizeof kFamily - 1 &&
           std::memcmp(family, kFamily, familySize) == 0 && ChildText(item, size, kName, name, nameSize);
}

bool CFreeformItem::SameTag(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize)
{
    if (ReadBig32(a + 4) != ReadBig32(b + 4))
        return false;
    if (ReadBig32(a + 4) != kType)
        return true;
    const uint8_t *aName = nullptr, *bName = nullptr;
    uint32_t aNameSize = 0, bNameSize = 0;
    return NameIn(a, aSize, aName, aNameSize) && NameIn(b, bSize, bName, bNameSize) && aNameSize == bNameSize &&
           std::memcmp(aName, bName, aNameSize) == 0;
}
