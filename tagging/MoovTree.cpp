#include "tagging/MoovTree.h"

#include "tagging/AtomBytes.h"

namespace {

constexpr uint32_t kHeaderSize = 8;
// Bounds the recursion, so deeply nested input is refused before it can exhaust the stack.
constexpr int kMaxDepth = 16;
constexpr uint32_t kMeta = FourCC('m', 'e', 't', 'a');
constexpr uint32_t kIlst = FourCC('i', 'l', 's', 't');
// QuickTime ends a user data list with four zero bytes.
constexpr uint32_t kUdta = FourCC('u', 'd', 't', 'a');
constexpr uint32_t kStco = FourCC('s', 't', 'c', 'o');
constexpr uint32_t kCo64 = FourCC('c', 'o', '6', '4');

// Boxes that hold only boxes; 'meta' holds them after its version and flags, and every
// item of an 'ilst' holds its 'data'.
bool IsContainer(uint32_t type)
{
    static const uint32_t kContainers[] = {
        FourCC('m', 'o', 'o', 'v'), FourCC('t', 'r', 'a', 'k'), FourCC('m', 'd', 'i', 'a'),
        FourCC('m', 'i', 'n', 'f'), FourCC('s', 't', 'b', 'l'), FourCC('d', 'i', 'n', 'f'),
        FourCC('e', 'd', 't', 's'), kUdta, FourCC('m', 'v', 'e', 'x'),
        FourCC('t', 'r', 'e', 'f'), kMeta, kIlst,
    };
    for (uint32_t container : kContainers)
        if (type == container)
            return true;
    return false;
}

constexpr uint32_t kHdlr = FourCC('h', 'd', 'l', 'r');

// An MP4 'meta' has a version and flags before its boxes; a QuickTime movie's starts
// with its 'hdlr' at once.
uint32_t BodyStart(const uint8_t* box, uint32_t size, uint32_t type)
{
    if (type != kMeta)
        return kHeaderSize;
    // Offset 12 is where the first child's type lies if the boxes start right after the header.
    // The size test keeps that read inside the box.
    return size >= 16 && ReadBig32(box + 12) == kHdlr ? kHeaderSize : kHeaderSize + 4;
}

void WriteBig64(uint8_t* bytes, uint64_t value)
{
    WriteBig32(bytes, static_cast<uint32_t>(value >> 32));
    WriteBig32(bytes + 4, static_cast<uint32_t>(value));
}

// The way from 'moov' down to a track's chunk offsets.
const uint32_t kSampleTablePath[] = {FourCC('t', 'r', 'a', 'k'), FourCC('m', 'd', 'i', 'a'), FourCC('m', 'i', 'n', 'f'),
                                     FourCC('s', 't', 'b', 'l')};
constexpr int kSampleTableDepth = 4;

// Calls visit(field, width) for every entry of every track's 'stco' (4 bytes) and
// 'co64' (8) in a checked tree, until one answers false. False also for a table whose
// count does not fit it.
template <typename Byte, typename Visit>
bool ForEachChunkOffset(Byte* bytes, uint32_t begin, uint32_t end, int depth, Visit& visit)
{
    uint32_t position = begin;
    while (end - position >= kHeaderSize) {
        const uint32_t size = ReadBig32(bytes + position);
        const uint32_t type = ReadBig32(bytes + position + 4);
        if (depth == kSampleTableDepth && (type == kStco || type == kCo64)) {
            const uint32_t width = type == kStco ? 4 : 8;
            if (size < 16)
                return false;
            const uint32_t count = ReadBig32(bytes + position + 12);
            if (count > (size - 16) / width)
                return false;
            for (uint32_t i = 0; i < count; ++i)
                if (!visit(bytes + position + 16 + i * width, width))
                    return false;
        } else if (depth < kSampleTableDepth && type == kSampleTablePath[depth]) {
            if (!ForEachChunkOffset(bytes, position + kHeaderSize, position + size, depth + 1, visit))
                return false;
        }
        position += size;
    }
    return true;
}

}  // namespace

bool CMoovTree::IsSound(const uint8_t* moov, uint32_t size)
{
    // The size comes from the caller; the size field of the 'moov' itself is not compared with it.
    return size >= kHeaderSize && CheckChildren(moov, kHeaderSize, size, ReadBig32(moov + 4), 0);
}

bool CMoovTree::CheckChildren(const uint8_t* bytes, uint32_t begin, uint32_t end, uint32_t parentType, int depth)
{
    if (depth >= kMaxDepth)
        return false;
    // Item types in an 'ilst' vary, so its children are entered whatever their type.
    const bool items = parentType == kIlst;
    uint32_t position = begin;
    while (position < end) {
        // Fewer than eight bytes cannot hold a header. The one remainder accepted is the four zero
        // bytes ending a 'udta'.
        if (end - position < kHeaderSize)
            return parentType == kUdta && end - position == 4 && ReadBig32(bytes + position) == 0;
        const uint32_t size = ReadBig32(bytes + position);
        // Also refuses the special sizes 0 and 1 (to the end of the file, 64-bit size), and
        // ensures that position moves forward and never passes end.
        if (size < kHeaderSize || size > end - position)
            return false;
        const uint32_t type = ReadBig32(bytes + position + 4);
        if (IsContainer(type) || items) {
            const uint32_t body = BodyStart(bytes + position, size, type);
            if (size < body || !CheckChildren(bytes, position + body, position + size, type, depth + 1))
                return false;
        }
        position += size;
    }
    return true;
}

bool CMoovTree::ShiftChunkOffsets(uint8_t* moov, uint32_t size, uint64_t from, int64_t delta)
{
    auto shift = [from, delta](uint8_t* field, uint32_t width) {
        const uint64_t offset = width == 4 ? ReadBig32(field) : ReadBig64(field);
        if (offset < from)
            return true;
        const int64_t moved = static_cast<int64_t>(offset) + delta;
        if (moved < 0 || (width == 4 && moved > 0xFFFFFFFFll))
            return false;
        if (width == 4)
            WriteBig32(field, static_cast<uint32_t>(moved));
        else
            WriteBig64(field, static_cast<uint64_t>(moved));
        return true;
    };
    return IsSound(moov, size) && ForEachChunkOffset(moov, kHeaderSize, size, 0, shift);
}

bool CMoovTree::ChunksInside(const uint8_t* moov, uint32_t size, const CMediaBoxes& media)
{
    auto inside = [&media](const uint8_t* field, uint32_t width) {
        return media.Contains(width == 4 ? ReadBig32(field) : ReadBig64(field));
    };
    return IsSound(moov, size) && ForEachChunkOffset(moov, kHeaderSize, size, 0, inside);
}
