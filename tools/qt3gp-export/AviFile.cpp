#include "tools/qt3gp-export/AviFile.h"

#include <algorithm>
#include <utility>

#include "tools/qt3gp-export/ReadHandle.h"

namespace {

constexpr uint32_t kChunkHeaderSize = 8;
// An 'idx1' entry: id, flags, offset and size; read this many at a time.
constexpr uint64_t kIndexEntrySize = 16;
constexpr uint64_t kIndexEntriesRead = 4096;
// strh up to dwSampleSize; rcFrame after it is not needed.
constexpr uint32_t kStreamHeaderSize = 48;
// A format block far larger than any header it can hold is not one.
constexpr uint32_t kMaxFormatSize = 64 * 1024;
// Days of video at any usual rate; more chunks than this in one stream are no movie
// worth holding an index of in memory. A 32-bit process holds a few copies of it, so it
// stays within tens of megabytes.
constexpr size_t kMaxChunks = size_t{1} << 22;

uint32_t Little32(const uint8_t* bytes)
{
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

struct ChunkHeader {
    uint32_t id = 0;
    uint32_t size = 0;
    // The list type of a 'RIFF' or 'LIST'.
    uint32_t type = 0;
};

// The header of the chunk at offset, which must fit before end; lists also need their
// type inside.
bool ReadChunkHeader(const CReadHandle& file, uint64_t offset, uint64_t end, ChunkHeader& header)
{
    uint8_t bytes[12];
    if (offset > end || end - offset < kChunkHeaderSize || !file.ReadAt(offset, bytes, kChunkHeaderSize))
        return false;
    header.id = Little32(bytes);
    header.size = Little32(bytes + 4);
    if (header.id == AviCode("RIFF") || header.id == AviCode("LIST")) {
        if (header.size < 4 || end - offset < kChunkHeaderSize + 4 || !file.ReadAt(offset + kChunkHeaderSize, bytes + 8, 4))
            return false;
        header.type = Little32(bytes + 8);
    }
    return true;
}

// Where the next chunk starts: data are padded to an even length.
uint64_t NextChunk(uint64_t offset, uint32_t size)
{
    // A size of 5 gives offset + 8 + 5 + 1. The sum is made in 64 bits, so a size near 4 GB cannot
    // overflow it.
    return offset + kChunkHeaderSize + size + (size & 1);
}

// The stream a movie chunk belongs to, from its two leading digits; -1 for others
// ('ix00' index chunks, 'JUNK').
int StreamNumber(uint32_t id)
{
    // The first character is in the lowest byte: '01wb' gives 0 * 10 + 1 = 1.
    const char high = static_cast<char>(id & 0xFF);
    const char low = static_cast<char>((id >> 8) & 0xFF);
    if (high < '0' || high > '9' || low < '0' || low > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}

uint16_t TwoCc(uint32_t id)
{
    // The last two characters of the id, which tell the kind of data, are its upper half.
    return static_cast<uint16_t>(id >> 16);
}

constexpr uint16_t TwoCc(const char (&text)[3])
{
    return static_cast<uint16_t>(static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8);
}

}  // namespace

bool CAviFile::Read(const CReadHandle& file, std::string& refusal)
{
    const uint64_t length = file.Length();
    m_length = length;
    ChunkHeader header;
    if (!ReadChunkHeader(file, 0, length, header) || header.id != AviCode("RIFF") || header.type != AviCode("AVI "))
        return false;
    // The first RIFF holds the headers; OpenDML files go on in 'AVIX' RIFFs after it.
    uint64_t riff = 0;
    bool read = true;
    while (read && ReadChunkHeader(file, riff, length, header) && header.id == AviCode("RIFF") &&
           header.type == (riff == 0 ? AviCode("AVI ") : AviCode("AVIX"))) {
        m_cutOff = m_cutOff || riff + kChunkHeaderSize + header.size > length;
        const uint64_t end = std::min<uint64_t>(length, riff + kChunkHeaderSize + header.size);
        uint64_t offset = riff + kChunkHeaderSize + 4;
        ChunkHeader chunk;
        while (read && ReadChunkHeader(file, offset, end, chunk)) {
            const uint64_t listEnd = offset + kChunkHeaderSize + chunk.size;
            if (chunk.id == AviCode("LIST") && chunk.type == AviCode("hdrl") && riff == 0)
                read = ReadHeaders(file, offset + kChunkHeaderSize + 4, std::min(end, listEnd));
            else if (chunk.id == AviCode("LIST") && chunk.type == AviCode("movi") && m_headersRead)
                read = ReadMovie(file, offset + kChunkHeaderSize + 4, listEnd, std::min(end, listEnd), 0);
            if (chunk.id == AviCode("LIST") && chunk.type == AviCode("movi") && riff == 0 && m_movieEnd == 0) {
                m_movieStart = offset + kChunkHeaderSize;
                m_movieEnd = listEnd;
            }
            // The index is read by other readers, not by this one; it must not point them
            // outside the file. A cut-off file's index is not all there: it is left out.
            if (read && chunk.id == AviCode("idx1") && riff == 0 && m_movieEnd != 0 && listEnd <= end)
                read = CheckIndex(file, offset + kChunkHeaderSize, chunk.size);
            offset = NextChunk(offset, chunk.size);
        }
        riff = NextChunk(riff, header.size);
    }
    if (read && !m_headersRead)
        Refuse("the AVI has no 'hdrl' list of stream headers");
    refusal = m_refusal;
    return m_refusal.empty();
}

bool CAviFile::CheckIndex(const CReadHandle& file, uint64_t offset, uint32_t size)
{
    const uint64_t count = size / kIndexEntrySize;
    std::vector<uint8_t> block;
    // Writers count from the 'movi' list's type; a few old ones from the file's start.
    uint64_t base = m_movieStart;
    for (uint64_t n = 0; n < count; ++n) {
        const uint64_t inBlock = n % kIndexEntriesRead;
        if (inBlock == 0) {
            block.resize(static_cast<size_t>(std::min<uint64_t>(count - n, kIndexEntriesRead) * kIndexEntrySize));
            if (!file.ReadAt(offset + n * kIndexEntrySize, block.data(), static_cast<uint32_t>(block.size())))
                return Refuse("the AVI's 'idx1' index could not be read");
        }
        const uint8_t* entry = block.data() + inBlock * kIndexEntrySize;
        const uint64_t at = Little32(entry + 8);
        uint8_t id[4];
        if (n == 0 && m_movieStart + at + 4 <= m_length && file.ReadAt(m_movieStart + at, id, 4) &&
            Little32(id) != Little32(entry) && file.ReadAt(at, id, 4) && Little32(id) == Little32(entry))
            base = 0;
        const uint64_t start = base + at;
        const uint64_t end = start + kChunkHeaderSize + Little32(entry + 12);
        if (start < m_movieStart + 4 || end > m_movieEnd || end > m_length)
            return Refuse("the AVI's 'idx1' entry " + std::to_string(n) + " places a chunk at " + std::to_string(start) +
                          " to " + std::to_string(end) + ", outside its 'movi' list (" + std::to_string(m_movieStart + 4) +
                          " to " + std::to_string(std::min(m_movieEnd, m_length)) + ")");
    }
    return true;
}

bool CAviFile::Refuse(std::string reason)
{
    m_refusal = std::move(reason);
    return false;
}

bool CAviFile::ReadHeaders(const CReadHandle& file, uint64_t offset, uint64_t end)
{
    int number = 0;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        if (chunk.id == AviCode("LIST") && chunk.type == AviCode("strl")) {
            const uint64_t listEnd = offset + kChunkHeaderSize + chunk.size;
            if (listEnd > end)
                return Refuse("the AVI's 'strl' list of stream " + std::to_string(number) + " runs past its 'hdrl' list");
            if (!ReadStreamList(file, offset + kChunkHeaderSize + 4, listEnd, number))
                return false;
            ++number;
        }
        offset = NextChunk(offset, chunk.size);
    }
    m_headersRead = true;
    return true;
}

bool CAviFile::ReadStreamList(const CReadHandle& file, uint64_t offset, uint64_t end, int number)
{
    const std::string stream = "stream " + std::to_string(number);
    uint8_t header[kStreamHeaderSize] = {};
    bool haveHeader = false;
    std::vector<uint8_t> format;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        const uint64_t data = offset + kChunkHeaderSize;
        if (data + chunk.size > end)
            return Refuse("the AVI's " + stream + " has a chunk that runs past its 'strl' list");
        if (chunk.id == AviCode("strh")) {
            if (chunk.size < kStreamHeaderSize)
                return Refuse("the AVI's " + stream + " 'strh' is " + std::to_string(chunk.size) +
                              " bytes, shorter than a stream header's " + std::to_string(kStreamHeaderSize));
            if (!file.ReadAt(data, header, kStreamHeaderSize))
                return Refuse("the AVI's " + stream + " 'strh' could not be read");
            haveHeader = true;
        } else if (chunk.id == AviCode("strf")) {
            if (chunk.size > kMaxFormatSize)
                return Refuse("the AVI's " + stream + " 'strf' is " + std::to_string(chunk.size) +
                              " bytes, more than any format takes (" + std::to_string(kMaxFormatSize) + ")");
            format.resize(chunk.size);
            if (!format.empty() && !file.ReadAt(data, format.data(), chunk.size))
                return Refuse("the AVI's " + stream + " 'strf' could not be read");
        }
        offset = NextChunk(offset, chunk.size);
    }
    if (!haveHeader)
        return Refuse("the AVI's " + stream + " has no 'strh' stream header");
    const uint32_t type = Little32(header);
    AviStream* chosen = nullptr;
    if (type == AviCode("vids") && m_videoNumber < 0) {
        m_videoNumber = number;
        chosen = &m_video;
    } else if (type == AviCode("auds") && m_audioNumber < 0) {
        m_audioNumber = number;
        chosen = &m_audio;
    }
    if (chosen != nullptr) {
        chosen->scale = Little32(header + 20);
        chosen->rate = Little32(header + 24);
        chosen->start = Little32(header + 28);
        chosen->length = Little32(header + 32);
        chosen->format = std::move(format);
    }
    return true;
}

bool CAviFile::ReadMovie(const CReadHandle& file, uint64_t offset, uint64_t listEnd, uint64_t end, int depth)
{
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        const uint64_t data = offset + kChunkHeaderSize;
        const uint64_t dataEnd = data + chunk.size;
        if (dataEnd > listEnd && dataEnd <= m_length)
            return Refuse("the AVI's chunk at " + std::to_string(offset) + " runs " + std::to_string(dataEnd - listEnd) +
                          " bytes past its 'movi' list");
        if (chunk.id == AviCode("LIST")) {
            if (chunk.type == AviCode("rec ") && depth == 0 && !ReadMovie(file, data + 4, dataEnd, std::min(end, dataEnd), 1))
                return false;
        } else if (dataEnd <= end) {
            const int number = StreamNumber(chunk.id);
            const uint16_t kind = TwoCc(chunk.id);
            AviStream* stream = nullptr;
            if (number == m_videoNumber && (kind == TwoCc("db") || kind == TwoCc("dc")))
                stream = &m_video;
            else if (number == m_audioNumber && kind == TwoCc("wb"))
                stream = &m_audio;
            if (stream != nullptr) {
                if (stream->chunks.size() == kMaxChunks)
                    return Refuse(std::string("the AVI's ") + (stream == &m_video ? "video" : "audio") +
                                  " stream has more than " + std::to_string(kMaxChunks) + " chunks");
                stream->chunks.push_back({data, chunk.size});
            }
        }
        offset = NextChunk(offset, chunk.size);
    }
    return true;
}
