// Test helpers: hand-made atom files, and an atom walker written apart from the tag
// writer, so the tests do not check the writer with itself.
#pragma once

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

namespace atomtest {

using Bytes = std::vector<uint8_t>;

inline void PutBig32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

inline void SetBig32(Bytes& data, uint64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        data[at + i] = static_cast<uint8_t>(value >> (24 - 8 * i));
}

inline uint32_t Big32(const Bytes& data, uint64_t at)
{
    return (uint32_t{data[at]} << 24) | (uint32_t{data[at + 1]} << 16) | (uint32_t{data[at + 2]} << 8) | data[at + 3];
}

inline uint64_t Big64(const Bytes& data, uint64_t at)
{
    return (uint64_t{Big32(data, at)} << 32) | Big32(data, at + 4);
}

inline Bytes Text(const std::string& text)
{
    return Bytes(text.begin(), text.end());
}

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// An atom with a header whose size field is given as is (0, 1, too small, too large).
inline Bytes RawAtom(uint32_t sizeField, const char* type, const Bytes& body)
{
    Bytes out;
    PutBig32(out, sizeField);
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes Atom(const char* type, const Bytes& body)
{
    return RawAtom(static_cast<uint32_t>(body.size() + 8), type, body);
}

// The 64-bit form: size field 1, then the size in the next eight bytes.
inline Bytes Atom64(const char* type, const Bytes& body)
{
    Bytes out = RawAtom(1, type, {});
    uint64_t size = body.size() + 16;
    PutBig32(out, static_cast<uint32_t>(size >> 32));
    PutBig32(out, static_cast<uint32_t>(size));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

inline Bytes Pattern(size_t length, uint8_t seed)
{
    Bytes out(length);
    for (size_t i = 0; i < length; ++i)
        out[i] = static_cast<uint8_t>(seed + i * 7);
    return out;
}

// A small movie: 'ftyp', media data, and a 'moov' with one track whose chunk offsets
// point into the media data, so tests can check that they still hit the same bytes.
struct MovieParts {
    Bytes ftyp;
    Bytes mdat;
    Bytes moov;
};

inline Bytes ChunkOffsets(std::initializer_list<uint32_t> offsets)
{
    Bytes body(4, 0);
    PutBig32(body, static_cast<uint32_t>(offsets.size()));
    for (uint32_t offset : offsets)
        PutBig32(body, offset);
    return Atom("stco", body);
}

inline Bytes MoovWith(const Bytes& extraChildren, uint32_t firstChunk)
{
    Bytes stbl = Atom("stbl", ChunkOffsets({firstChunk, firstChunk + 16, firstChunk + 40}));
    Bytes trak = Atom("trak", Atom("mdia", Atom("minf", stbl)));
    return Atom("moov", Cat({Atom("mvhd", Bytes(100, 0)), trak, extraChildren}));
}

struct AtomInfo {
    uint64_t offset;
    uint64_t size;
    uint32_t header;
    std::string type;
};

// The atoms laid end to end in [begin, end); false unless they fill it exactly. Size 0
// runs to end; size 1 is the 64-bit form.
inline bool Walk(const Bytes& data, uint64_t begin, uint64_t end, std::vector<AtomInfo>& atoms)
{
    atoms.clear();
    uint64_t at = begin;
    while (at < end) {
        if (end - at < 8)
            return false;
        uint64_t size = Big32(data, at);
        uint32_t header = 8;
        if (size == 1) {
            if (end - at < 16)
                return false;
            size = Big64(data, at + 8);
            header = 16;
        } else if (size == 0) {
            size = end - at;
        }
        if (size < header || size > end - at)
            return false;
        atoms.push_back({at, size, header, std::string(data.begin() + at + 4, data.begin() + at + 8)});
        at += size;
    }
    return true;
}

inline std::vector<AtomInfo> Children(const Bytes& data, const AtomInfo& parent)
{
    std::vector<AtomInfo> children;
    if (!Walk(data, parent.offset + parent.header, parent.offset + parent.size, children))
        children.clear();
    return children;
}

inline int CountOf(const std::vector<AtomInfo>& atoms, const std::string& type)
{
    int count = 0;
    for (const AtomInfo& atom : atoms)
        count += atom.type == type;
    return count;
}

inline const AtomInfo* Find(const std::vector<AtomInfo>& atoms, const std::string& type)
{
    for (const AtomInfo& atom : atoms) {
        if (atom.type == type)
            return &atom;
    }
    return nullptr;
}

// What a tag write must leave behind: top-level atoms filling the file, exactly one
// 'moov' whose children fill it, and the given 'udta' as its one active 'udta'. Empty
// when all holds, else what is wrong.
inline std::string CheckTagged(const Bytes& data, const Bytes& udta)
{
    std::vector<AtomInfo> top;
    if (!Walk(data, 0, data.size(), top))
        return "top-level atoms do not fill the file";
    if (CountOf(top, "moov") != 1)
        return "not exactly one top-level 'moov'";
    const AtomInfo& moov = *Find(top, "moov");
    std::vector<AtomInfo> children;
    if (!Walk(data, moov.offset + moov.header, moov.offset + moov.size, children) || children.empty())
        return "'moov' children do not fill it";
    if (CountOf(children, "udta") != 1)
        return "'moov' has not exactly one active 'udta'";
    const AtomInfo& active = *Find(children, "udta");
    if (active.size != udta.size() || std::memcmp(data.data() + active.offset, udta.data(), udta.size()) != 0)
        return "the active 'udta' is not the one written";
    return "";
}

}  // namespace atomtest
