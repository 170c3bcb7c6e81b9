// Freeform items: '----' holding a 'mean' (the family, "com.apple.iTunes"), a 'name' and
// then the 'data', for tags no four-character item holds. Taggers write the lyricist so,
// and readers show it by its name. Two freeform items are one tag when family and name
// match; their type alone says nothing.
#pragma once

#include <cstdint>

#include "tagging/AtomBytes.h"
#include "utils/ByteBuffer.h"

class CFreeformItem {
public:
    static constexpr uint32_t kType = FourCC('-', '-', '-', '-');

    // The name of the tag's freeform item ("LYRICIST" for the writer), or null.
    static const char* NameOf(const char* tagId);
    // The tag id of the freeform item of that name, or null.
    static const char* TagIdOf(const uint8_t* name, uint32_t size);
    // The 'mean' and 'name' children of the item, which follow its header.
    static bool AppendNames(const char* name, CByteBuffer& out);
    // The name of a whole item of the family; false for any other item.
    static bool NameIn(const uint8_t* item, uint32_t size, const uint8_t*& name, uint32_t& nameSize);
    // Whether two whole items hold the same tag: the same type, and for freeform items
    // the same family and name.
    static bool SameTag(const uint8_t* a, uint32_t aSize, const uint8_t* b, uint32_t bSize);
};
