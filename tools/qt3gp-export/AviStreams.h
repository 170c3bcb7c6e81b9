// The first video and the first audio stream of an AVI file, each with its headers
// checked against themselves, as streams of units (a frame; a sample frame of audio)
// with their times in 100 ns units, read straight from the file into a caller's buffer.
// Video: one unit per frame as stored; an empty chunk (a dropped frame) extends the
// frame before it. Audio: whole sample frames, 100 ms a buffer, across chunk bounds.
// Every size, count and time is worked out in 64 bits within limits checked first.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/qt3gp-export/AviFile.h"
#include "tools/qt3gp-export/ReadHandle.h"

class CAviVideoStream {
public:
    // Null, with the reason in refusal, when the headers do not hold together or ask
    // for more than any player takes.
    static CAviVideoStream* Create(const std::string& path, const AviStream& stream, std::string& refusal);
    CAviVideoStream(const CAviVideoStream&) = delete;
    CAviVideoStream& operator=(const CAviVideoStream&) = delete;

    // The BITMAPINFOHEADER and what follows it, biSizeImage set where the file left it 0.
    const std::vector<uint8_t>& Format() const { return m_format; }
    int64_t FrameDuration() const;
    uint32_t BufferSize() const { return m_largestFrame; }
    int64_t UnitCount() const { return static_cast<int64_t>(m_frames.size()); }
    // The first unit whose time is at or after position.
    int64_t FirstUnitAt(int64_t position) const;
    int64_t SampleEnd(int64_t first) const { return first + 1; }
    int64_t UnitTime(int64_t unit) const;
    // Units [first, end) of [0, UnitCount()) into a buffer of BufferSize(): the byte
    // count, or -1 when the file could not be read, with the reason in GetLastError.
    int32_t Fill(int64_t first, int64_t end, uint8_t* buffer) const;

private:
    CAviVideoStream(const std::string& path, const AviStream& stream);

    CReadHandle m_file;
    AviStream m_stream;
    std::vector<uint8_t> m_format;
    // Where the non-empty chunks are in m_stream.chunks, in order.
    std::vector<uint32_t> m_frames;
    uint32_t m_largestFrame = 0;
};

class CAviAudioStream {
public:
    // Null, with the reason in refusal, when the headers do not hold together or ask
    // for more than any player takes.
    static CAviAudioStream* Create(const std::string& path, const AviStream& stream, std::string& refusal);
    CAviAudioStream(const CAviAudioStream&) = delete;
    CAviAudioStream& operator=(const CAviAudioStream&) = delete;

    // WAVEFORMATEX and what follows it, with cbSize present and within the block.
    const std::vector<uint8_t>& Format() const { return m_wave; }
    uint32_t BlockAlign() const { return m_blockAlign; }
    uint32_t BufferSize() const { return static_cast<uint32_t>(m_framesPerBuffer) * m_blockAlign; }
    int64_t UnitCount() const { return m_frameCount; }
    int64_t FirstUnitAt(int64_t position) const;
    int64_t SampleEnd(int64_t first) const;
    int64_t UnitTime(int64_t frame) const;
    int32_t Fill(int64_t first, int64_t end, uint8_t* buffer) const;

private:
    CAviAudioStream(const std::string& path, const AviStream& stream);

    CReadHandle m_file;
    AviStream m_stream;
    std::vector<uint8_t> m_wave;
    uint32_t m_blockAlign = 0;
    uint32_t m_samplesPerSecond = 0;
    int64_t m_framesPerBuffer = 0;
    int64_t m_frameCount = 0;
    // The byte each chunk starts at in the stream's data, one past the end last.
    std::vector<uint64_t> m_chunkStarts;
};
