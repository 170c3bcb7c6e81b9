#include "tools/qt3gp-export/MovieSummary.h"

#include <windows.h>

#include <cstring>

#include "tools/qt3gp-export/ReadHandle.h"

namespace {

constexpr uint32_t kHeaderSize = 8;
// A 'moov' of a long movie is a few megabytes; anything far past that is not ours.
constexpr uint64_t kMaxMoovSize = 256u << 20;

uint32_t Big32(const uint8_t* bytes)
{
    // The casts come before the shifts so that a first byte of 0x80 or more does not land in the
    // sign bit of an int.
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

uint16_t Big16(const uint8_t* bytes)
{
    return static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
}

// Packs the four characters in file order, so the result compares directly with a type field read
// by Big32. The text needs at least four characters.
uint32_t Code(const char* text)
{
    return Big32(reinterpret_cast<const uint8_t*>(text));
}

// The child of a box's content with this type; false when there is none or the
// children do not fit.
bool FindChild(const uint8_t* content, uint32_t size, uint32_t type, const uint8_t*& child, uint32_t& childSize)
{
    uint32_t position = 0;
    // position never passes size, so the subtraction cannot wrap. A tail shorter than a box header
    // ends the search as "not found".
    while (size - position >= kHeaderSize) {
        uint32_t boxSize = Big32(content + position);
        // A size of 0 would keep the loop in place for ever. The special sizes 0 and 1 are handled
        // for top-level atoms only and are refused here.
        if (boxSize < kHeaderSize || boxSize > size - position)
            return false;
        if (Big32(content + position + 4) == type) {
            child = content + position + kHeaderSize;
            childSize = boxSize - kHeaderSize;
            return true;
        }
        position += boxSize;
    }
    return false;
}

bool FindPath(const uint8_t* content, uint32_t size, std::initializer_list<const char*> path, const uint8_t*& found,
              uint32_t& foundSize)
{
    // FindChild takes its input by value and writes through references, so one pair serves as both
    // the box searched and the box found. After a failure the pair may hold a box from partway
    // down the path; use it only on true.
    found = content;
    foundSize = size;
    for (const char* type : path)
        if (!FindChild(found, foundSize, Code(type), found, foundSize))
            return false;
    return true;
}

}  // namespace

bool CMovieSummary::Read(const std::string& path)
{
    m_tracks.clear();
    CReadHandle file(path);
    if (!file.Valid())
        return false;
    // Every top-level atom must end inside the file: a write cut short (a full disk)
    // leaves a tail that no reader can trust, whatever the 'moov' says.
    const uint64_t length = file.Length();
    uint64_t position = 0;
    bool found = false;
    while (position < length) {
        uint8_t header[16];
        if (length - position < kHeaderSize || !file.ReadAt(position, header, kHeaderSize))
            return false;
        uint64_t size = Big32(header);
        // A 32-bit size of 1 means that the real size follows the type as 64 bits; 0 means that
        // the atom runs to the end of the file.
        if (size == 1) {
            if (length - position < 16 || !file.ReadAt(position + kHeaderSize, header + kHeaderSize, 8))
                return false;
            size = (static_cast<uint64_t>(Big32(header + 8)) << 32) | Big32(header + 12);
        } else if (size == 0) {
            size = length - position;
        }
        // Compared with what is left, because position + size could overflow with a 64-bit size.
        // The lower bound makes every turn of the loop advance.
        if (size < kHeaderSize || size > length - position)
            return false;
        // Only the first 'moov' is read; a later one is stepped over like any other atom.
        if (Big32(header + 4) == Code("moov") && !found) {
            if (size > kMaxMoovSize || !ReadMoov(file, position, size))
                return false;
            found = true;
        }
        position += size;
    }
    return found;
}

// Read has already held size between 8 bytes and kMaxMoovSize, so the subtraction cannot wrap and
// the casts to 32 bits lose nothing.
bool CMovieSummary::ReadMoov(CReadHandle& file, uint64_t offset, uint64_t size)
{
    std::vector<uint8_t> moov(static_cast<size_t>(size - kHeaderSize));
    if (!moov.empty() && !file.ReadAt(offset + kHeaderSize, moov.data(), static_cast<uint32_t>(moov.size())))
        return false;
    uint32_t at = 0;
    const uint32_t moovSize = static_cast<uint32_t>(moov.size());
    while (moovSize - at >= kHeaderSize) {
        uint32_t boxSize = Big32(&moov[at]);
        if (boxSize < kHeaderSize || boxSize > moovSize - at)
            return false;
        if (Big32(&moov[at + 4]) == Code("trak"))
            ReadTrack(&moov[at + kHeaderSize], boxSize - kHeaderSize);
        at += boxSize;
    }
    return true;
}

double CMovieSummary::Seconds() const
{
    double longest = 0.0;
    for (const TrackSummary& track : m_tracks)
        longest = track.seconds > longest ? track.seconds : longest;
    return longest;
}

void CMovieSummary::ReadTrack(const uint8_t* trak, uint32_t size)
{
    TrackSummary track;
    const uint8_t* box = nullptr;
    uint32_t boxSize = 0;
    if (FindPath(trak, size, {"mdia", "hdlr"}, box, boxSize) && boxSize >= 12)
        track.handler = Big32(box + 8);
    if (FindPath(trak, size, {"mdia", "mdhd"}, box, boxSize) && boxSize >= 4) {
        bool wide = box[0] == 1;
        if (boxSize >= (wide ? 32u : 20u)) {
            uint32_t timescale = Big32(box + (wide ? 20 : 12));
            uint64_t duration = wide ? (static_cast<uint64_t>(Big32(box + 24)) << 32) | Big32(box + 28)
                                     : Big32(box + 16);
            track.seconds = timescale != 0 ? static_cast<double>(duration) / timescale : 0.0;
        }
    }
    // Version and flags, one size for every sample or 0, the count, then each size.
    if (FindPath(trak, size, {"mdia", "minf", "stbl", "stsz"}, box, boxSize) && boxSize >= 12) {
        track.sampleCount = Big32(box + 8);
        const uint32_t common = Big32(box + 4);
        if (common != 0) {
            track.bytes = static_cast<uint64_t>(common) * track.sampleCount;
        } else if (track.sampleCount <= (boxSize - 12) / 4) {
            for (uint32_t i = 0; i < track.sampleCount; ++i)
                track.bytes += Big32(box + 12 + 4 * i);
        }
    }
    // The first sample entry: its type is the codec; the picture size or the sound
    // format follow the common 8 bytes at fixed places.
    if (FindPath(trak, size, {"mdia", "minf", "stbl", "stsd"}, box, boxSize) && boxSize >= 16) {
        const uint8_t* entry = box + 8;
        uint32_t entrySize = Big32(entry);
        if (entrySize >= kHeaderSize && entrySize <= boxSize - 8) {
            track.codec = Big32(entry + 4);
            if (track.handler == kVideoHandler && entrySize >= 36) {
                track.width = Big16(entry + 32);
                track.height = Big16(entry + 34);
            } else if (track.handler == kSoundHandler && entrySize >= 36) {
                // AMR's entry holds a fixed 2 there: the codec is mono.
                const bool amr = track.codec == 0x73616D72 || track.codec == 0x73617762;  // 'samr', 'sawb'
                track.channels = amr ? 1 : Big16(entry + 24);
                track.sampleRate = Big32(entry + 32) >> 16;
            }
        }
    }
    m_tracks.push_back(track);
}

// The pointer leads into m_tracks and is good only until the next Read or the end of this object.
const TrackSummary* CMovieSummary::Track(uint32_t handler) const
{
    for (const TrackSummary& track : m_tracks)
        if (track.handler == handler)
            return &track;
    return nullptr;
}

std::string CMovieSummary::CodecName(uint32_t codec)
{
    static const struct {
        const char* code;
        const char* name;
    } kNames[] = {
        {"s263", "H.263"}, {"raw ", "uncompressed RGB"}, {"avc1", "H.264"}, {"mp4v", "MPEG-4 video"},
        {"mp4a", "AAC"},   {"sowt", "16-bit PCM"},       {"twos", "16-bit PCM"}, {"samr", "AMR"},
        {"sawb", "AMR-WB"},
    };
    for (const auto& known : kNames)
        if (Code(known.code) == codec)
            return known.name;
    char text[5];
    for (int i = 0; i < 4; ++i) {
        // Takes the highest byte first, so the text reads as in the file. Bytes outside printable
        // ASCII become '?': 0x00616263 gives '?abc'.
        char c = static_cast<char>(codec >> (24 - 8 * i));
        text[i] = c >= 0x20 && c < 0x7F ? c : '?';
    }
    text[4] = '\0';
    return std::string("'") + text + "'";
}

std::string CMovieSummary::Channels(unsigned count)
{
    return std::to_string(count) + (count == 1 ? " channel" : " channels");
}
