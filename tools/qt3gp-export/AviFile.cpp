#include "tools/qt3gp-export/AviFile.h"

#include <algorithm>

#include "tools/qt3gp-export/ReadHandle.h"

namespace {

constexpr uint32_t kChunkHeaderSize = 8;
// strh up to dwSampleSize; rcFrame after it is not needed.
constexpr uint32_t kStreamHeaderSize = 48;
// A format block far larger than any header it can hold is not one.
constexpr uint32_t kMaxFormatSize = 64 * 1024;
// Days of video at any usual rate; more chunks than this in one stream are no movie
// worth holding an index of in memory.
constexpr size_t kMaxChunks = size_t{1} << 24;

constexpr uint32_t Code(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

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
    if (header.id == Code("RIFF") || header.id == Code("LIST")) {
        if (header.size < 4 || end - offset < kChunkHeaderSize + 4 || !file.ReadAt(offset + kChunkHeaderSize, bytes + 8, 4))
            return false;
        header.type = Little32(bytes + 8);
    }
    return true;
}

// Where the next chunk starts: data are padded to an even length.
uint64_t NextChunk(uint64_t offset, uint32_t size)
{
    return offset + kChunkHeaderSize + size + (size & 1);
}

// The stream a movie chunk belongs to, from its two leading digits; -1 for others
// ('ix00' index chunks, 'JUNK').
int StreamNumber(uint32_t id)
{
    const char high = static_cast<char>(id & 0xFF);
    const char low = static_cast<char>((id >> 8) & 0xFF);
    if (high < '0' || high > '9' || low < '0' || low > '9')
        return -1;
    return (high - '0') * 10 + (low - '0');
}

uint16_t TwoCc(uint32_t id)
{
    return static_cast<uint16_t>(id >> 16);
}

constexpr uint16_t TwoCc(const char (&text)[3])
{
    return static_cast<uint16_t>(static_cast<uint8_t>(text[0]) | static_cast<uint8_t>(text[1]) << 8);
}

}  // namespace

bool CAviFile::Read(const CReadHandle& file)
{
    const uint64_t length = file.Length();
    ChunkHeader header;
    if (!ReadChunkHeader(file, 0, length, header) || header.id != Code("RIFF") || header.type != Code("AVI "))
        return false;
    // The first RIFF holds the headers; OpenDML files go on in 'AVIX' RIFFs after it.
    uint64_t riff = 0;
    while (ReadChunkHeader(file, riff, length, header) && header.id == Code("RIFF") &&
           header.type == (riff == 0 ? Code("AVI ") : Code("AVIX"))) {
        m_cutOff = m_cutOff || riff + kChunkHeaderSize + header.size > length;
        const uint64_t end = std::min<uint64_t>(length, riff + kChunkHeaderSize + header.size);
        uint64_t offset = riff + kChunkHeaderSize + 4;
        ChunkHeader chunk;
        while (ReadChunkHeader(file, offset, end, chunk)) {
            const uint64_t chunkEnd = std::min<uint64_t>(end, offset + kChunkHeaderSize + chunk.size);
            if (chunk.id == Code("LIST") && chunk.type == Code("hdrl") && riff == 0 &&
                !ReadHeaders(file, offset + kChunkHeaderSize + 4, chunkEnd))
                return false;
            if (chunk.id == Code("LIST") && chunk.type == Code("movi") && m_headersRead)
                ReadMovie(file, offset + kChunkHeaderSize + 4, chunkEnd, 0);
            if (m_tooLarge)
                return false;
            offset = NextChunk(offset, chunk.size);
        }
        riff = NextChunk(riff, header.size);
    }
    return m_headersRead;
}

bool CAviFile::ReadHeaders(const CReadHandle& file, uint64_t offset, uint64_t end)
{
    int number = 0;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        if (chunk.id == Code("LIST") && chunk.type == Code("strl")) {
            const uint64_t listEnd = offset + kChunkHeaderSize + chunk.size;
            if (listEnd > end || !ReadStreamList(file, offset + kChunkHeaderSize + 4, listEnd, number))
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
    uint8_t header[kStreamHeaderSize] = {};
    bool haveHeader = false;
    std::vector<uint8_t> format;
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        const uint64_t data = offset + kChunkHeaderSize;
        if (data + chunk.size > end)
            return false;
        if (chunk.id == Code("strh")) {
            if (chunk.size < kStreamHeaderSize || !file.ReadAt(data, header, kStreamHeaderSize))
                return false;
            haveHeader = true;
        } else if (chunk.id == Code("strf")) {
            if (chunk.size > kMaxFormatSize)
                return false;
            format.resize(chunk.size);
            if (!format.empty() && !file.ReadAt(data, format.data(), chunk.size))
                return false;
        }
        offset = NextChunk(offset, chunk.size);
    }
    if (!haveHeader)
        return false;
    const uint32_t type = Little32(header);
    AviStream* stream = nullptr;
    if (type == Code("vids") && m_videoNumber < 0) {
        m_videoNumber = number;
        stream = &m_video;
    } else if (type == Code("auds") && m_audioNumber < 0) {
        m_audioNumber = number;
        stream = &m_audio;
    }
    if (stream != nullptr) {
        stream->scale = Little32(header + 20);
        stream->rate = Little32(header + 24);
        stream->start = Little32(header + 28);
        stream->length = Little32(header + 32);
        stream->format = std::move(format);
    }
    return true;
}

void CAviFile::ReadMovie(const CReadHandle& file, uint64_t offset, uint64_t end, int depth)
{
    ChunkHeader chunk;
    while (ReadChunkHeader(file, offset, end, chunk)) {
        const uint64_t data = offset + kChunkHeaderSize;
        if (chunk.id == Code("LIST")) {
            if (chunk.type == Code("rec ") && depth == 0)
                ReadMovie(file, data + 4, std::min<uint64_t>(end, data + chunk.size), depth + 1);
        } else if (data + chunk.size <= end) {
            const int number = StreamNumber(chunk.id);
            const uint16_t kind = TwoCc(chunk.id);
            AviStream* stream = nullptr;
            if (number == m_videoNumber && (kind == TwoCc("db") || kind == TwoCc("dc")))
                stream = &m_video;
            else if (number == m_audioNumber && kind == TwoCc("wb"))
                stream = &m_audio;
            if (stream != nullptr) {
                if (stream->chunks.size() == kMaxChunks) {
                    m_tooLarge = true;
                    return;
                }
                stream->chunks.push_back({data, chunk.size});
            }
        }
        offset = NextChunk(offset, chunk.size);
    }
}
