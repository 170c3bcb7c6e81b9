/*
 * Rewrites a run of boxes so that its assets match a list of tags. Edit walks the existing boxes,
 * copies those that survive into a new buffer, then has AppendAssets add boxes for the tags with
 * text. Both passes ask the catalogue whether a tag is mapped and use the same asset table, so
 * what is dropped and what is added follow one rule.
 */
#include "tagging/ThreeGppAssets.h"

#include <cstdlib>
#include <cstring>

#include "tagging/AtomBytes.h"

namespace {

constexpr uint32_t kHeaderSize = 8;
constexpr uint32_t kYear = FourCC('y', 'r', 'r', 'c');
// 'und', three letters of five bits each, as ISO 639-2/T codes are packed.
constexpr uint16_t kUndeterminedLanguage = ((('u' - 0x60) << 10) | (('n' - 0x60) << 5) | ('d' - 0x60));

struct CAssetOfTag {
    const char* tagId;
    uint32_t type;
};

// "TP1" has two rows, so searches by tag id must not stop at the first match.
const CAssetOfTag kAssets[] = {
    {"TT2", FourCC('t', 'i', 't', 'l')}, {"TP1", FourCC('a', 'u', 't', 'h')}, {"TP1", FourCC('p', 'e', 'r', 'f')},
    {"TAL", FourCC('a', 'l', 'b', 'm')}, {"TCO", FourCC('g', 'n', 'r', 'e')}, {"COM", FourCC('d', 's', 'c', 'p')},
    {"TCR", FourCC('c', 'p', 'r', 't')}, {"TYE", kYear},
};

bool IsAsset(uint32_t type)
{
    for (const CAssetOfTag& asset : kAssets) {
        if (asset.type == type)
            return true;
    }
    return false;
}

// A leading decimal number, as the items' numeric payloads take it; false without digits.
bool LeadingNumber(const char* text, long& number)
{
    // Parsing stops at the first character that is not part of the number: "1999-05" gives 1999.
    char* end = nullptr;
    number = std::strtol(text, &end, 10);
    return end != text;
}

bool AppendBytes(CByteBuffer& out, const void* bytes, uint32_t size)
{
    return out.Append(bytes, size) == size;
}

}  // namespace

bool CThreeGppAssets::IsAssetOf(const char* tagId, uint32_t type)
{
    for (const CAssetOfTag& asset : kAssets) {
        if (asset.type == type && std::strcmp(asset.tagId, tagId) == 0)
            return true;
    }
    return false;
}

bool CThreeGppAssets::AppendAssets(const char* tagId, const char* text, CByteBuffer& out)
{
    const size_t length = std::strlen(text);
    // Keeps the box size, length plus 15, and the casts below within 32 bits.
    if (length > 0x7FFFFF00u)
        return false;
    for (const CAssetOfTag& asset : kAssets) {
        if (std::strcmp(asset.tagId, tagId) != 0)
            continue;
        // Eight bytes of header, four of version and flags, two for the language or the year.
        uint8_t head[14] = {};
        WriteBig32(head + 4, asset.type);  // then version 0 and flags 0
        if (asset.type == kYear) {
            long year = 0;
            // The year has to fit two bytes; one that does not is left out without failing the
            // call.
            if (!LeadingNumber(text, year) || year < 0 || year > 0xFFFF)
                continue;
            // For 1999, or 0x07CF, the box is 14 bytes long and ends in 07 CF.
            WriteBig32(head, kHeaderSize + 6);
            head[12] = static_cast<uint8_t>(year >> 8);
            head[13] = static_cast<uint8_t>(year);
            if (!AppendBytes(out, head, 14))
                return false;
            continue;
        }
        // The size counts the terminator: "Abc" makes 8 + 6 + 3 + 1 = 18.
        WriteBig32(head, kHeaderSize + 6 + static_cast<uint32_t>(length) + 1);
        head[12] = static_cast<uint8_t>(kUndeterminedLanguage >> 8);
        head[13] = static_cast<uint8_t>(kUndeterminedLanguage);
        const uint8_t end = 0;
        if (!AppendBytes(out, head, 14) || !AppendBytes(out, text, static_cast<uint32_t>(length)) ||
            !AppendBytes(out, &end, 1))
            return false;
    }
    return true;
}

bool CThreeGppAssets::Edit(const CTagCatalogue* catalogue, const CNameValueList& tags, bool clear, CByteBuffer& kept)
{
    // Built aside, so that an early return leaves kept as it was.
    CByteBuffer edited;
    for (uint32_t at = 0; at < kept.Size();) {
        if (kept.Size() - at < kHeaderSize)
            return false;
        const uint32_t size = ReadBig32(kept.At(at));
        // A size below 8 would stall the walk or leave no room for the type. Comparing with the
        // bytes left avoids overflow in at + size.
        if (size < kHeaderSize || size > kept.Size() - at)
            return false;
        const uint32_t type = ReadBig32(kept.At(at + 4));
        // Replaced or removed: the assets of every mapped tag of the list.
        bool drop = clear && IsAsset(type);
        for (int i = 0; i < tags.Count() && !drop; ++i) {
            const char* tagId = tags.At(i)->Name();
            // Tags with empty text count here too but are skipped in the second loop, which is how
            // a removal works.
            drop = catalogue != nullptr && catalogue->Mp4ItemType(tagId) != 0 && IsAssetOf(tagId, type);
        }
        if (!drop && !AppendBytes(edited, kept.At(at), size))
            return false;
        at += size;
    }
    for (int i = 0; i < tags.Count(); ++i) {
        const CNameValue& tag = *tags.At(i);
        if (tag.Value()[0] == '\0' || catalogue == nullptr || catalogue->Mp4ItemType(tag.Name()) == 0)
            continue;
        if (!AppendAssets(tag.Name(), tag.Value(), edited))
            return false;
    }
    kept.Assign(edited);
    return true;
}
