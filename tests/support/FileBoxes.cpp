/*
 * Walks the size and type headers of a file held in memory and lists the boxes found. One walker
 * serves both queries: it stays at the top level or also enters known containers, and the results
 * are then filtered by type.
 */
#include "tests/support/FileBoxes.h"

#include <algorithm>
#include <iterator>

namespace {

// In these boxes the children follow the header directly, so the walk can go on at the payload.
bool IsContainer(const std::string& type)
{
    static const char* const kContainers[] = {"moov", "trak", "mdia", "minf", "stbl", "edts", "dinf", "udta"};
    return std::find(std::begin(kContainers), std::end(kContainers), type) != std::end(kContainers);
}

// Boxes in [from, to); stops at the first one that does not fit.
void Walk(const std::vector<uint8_t>& file, size_t from, size_t to, bool deep, std::vector<CFileBox>& boxes)
{
    // Fewer than 8 bytes cannot hold a header and end the walk. A 64-bit size cut short stays 1
    // and fails the check below, as does any size smaller than its header, so each step moves
    // forward.
    while (from + 8 <= to) {
        uint64_t size = BigEndian32(file, from);
        size_t header = 8;
        if (size == 1 && from + 16 <= to) {
            size = BigEndian64(file, from + 8);
            header = 16;
        } else if (size == 0) {
            size = to - from;
        }
        if (size < header || size > to - from)
            return;
        CFileBox box{std::string(file.begin() + static_cast<ptrdiff_t>(from + 4),
                                 file.begin() + static_cast<ptrdiff_t>(from + 8)),
                     from, static_cast<size_t>(size), from + header};
        boxes.push_back(box);
        // A parent is listed before its children, which keeps the list in order of start offset.
        if (deep && IsContainer(box.type))
            Walk(file, box.payload, from + box.size, deep, boxes);
        from += box.size;
    }
}

}  // namespace

// Reads past the end give 0 instead of failing, so a test on a short file sees a wrong value and
// does not crash.
uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at)
{
    if (at + 4 > bytes.size())
        return 0;
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

uint64_t BigEndian64(const std::vector<uint8_t>& bytes, size_t at)
{
    return (static_cast<uint64_t>(BigEndian32(bytes, at)) << 32) | BigEndian32(bytes, at + 4);
}

std::vector<CFileBox> TopLevelBoxes(const std::vector<uint8_t>& file)
{
    std::vector<CFileBox> boxes;
    Walk(file, 0, file.size(), false, boxes);
    return boxes;
}

std::vector<CFileBox> BoxesOfType(const std::vector<uint8_t>& file, const std::string& type)
{
    std::vector<CFileBox> all, found;
    Walk(file, 0, file.size(), true, all);
    for (const CFileBox& box : all) {
        if (box.type == type)
            found.push_back(box);
    }
    return found;
}
