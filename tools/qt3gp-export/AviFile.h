// The layout of an AVI file, as far as a reader of uncompressed streams needs it: the
// first video and the first audio stream, each with its header's timing, its format
// block and where every one of its chunks lies. The chunks are found by walking the
// 'movi' lists of the file and of its OpenDML extensions, not from the index, which
// writers leave out or get wrong; an 'idx1' that points outside its 'movi' list or the
// file is refused all the same, as other readers follow it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CReadHandle;

// A four-character code as the file holds it.
constexpr uint32_t AviCode(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

struct AviChunk {
    uint64_t offset = 0;  // of the data
    uint32_t size = 0;
};

struct AviStream {
    // The stream's time base, in seconds per unit, is scale / rate; start is in units.
    uint32_t scale = 0;
    uint32_t rate = 0;
    uint32_t start = 0;
    // How many units the header says the stream holds.
    uint32_t length = 0;
    // 'strf': a BITMAPINFOHEADER or a WAVEFORMATEX, as the file holds it.
    std::vector<uint8_t> format;
    std::vector<AviChunk> chunks;
};

class CAviFile {
public:
    // False when the file is no RIFF AVI; also, with the reason in refusal, when its
    // headers do not fit in their lists, a chunk or an 'idx1' entry lies outside its
    // 'movi' list or the file, or a stream has more chunks than any movie. Chunks that run past the end of a cut-off file
    // are left out.
    bool Read(const CReadHandle& file, std::string& refusal);

    // Null when the file has no such stream.
    const AviStream* Video() const { return m_videoNumber >= 0 ? &m_video : nullptr; }
    const AviStream* Audio() const { return m_audioNumber >= 0 ? &m_audio : nullptr; }
    // Whether a RIFF's size reaches past the end of the file: the file was cut off.
    bool IsCutOff() const { return m_cutOff; }

private:
    bool ReadHeaders(const CReadHandle& file, uint64_t offset, uint64_t end);
    bool ReadStreamList(const CReadHandle& file, uint64_t offset, uint64_t end, int number);
    // Every chunk of the list that belongs to one of the two streams, also inside
    // 'rec ' lists; the list ends at listEnd, or earlier at end where the file does.
    bool ReadMovie(const CReadHandle& file, uint64_t offset, uint64_t listEnd, uint64_t end, int depth);
    // Every entry of the 'idx1' at offset inside the first 'movi' list and the file.
    bool CheckIndex(const CReadHandle& file, uint64_t offset, uint32_t size);
    bool Refuse(std::string reason);

    AviStream m_video;
    AviStream m_audio;
    int m_videoNumber = -1;
    int m_audioNumber = -1;
    uint64_t m_length = 0;
    // The first 'movi' list: where its type is, and its end.
    uint64_t m_movieStart = 0;
    uint64_t m_movieEnd = 0;
    bool m_headersRead = false;
    bool m_cutOff = false;
    std::string m_refusal;
};
