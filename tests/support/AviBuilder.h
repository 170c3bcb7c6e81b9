// Small AVI files written field by field, for tests that need headers no writer would
// make. Every field of the stream and format headers is a member named as the file
// names it; a test sets what it wants and FileBytes() lays the file out. Inline, so
// the fuzz build's seed maker and both test builds share it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace avitest {

using Bytes = std::vector<uint8_t>;

// 'strh'
struct StreamHeader {
    uint32_t fccHandler = 0;
    uint32_t dwFlags = 0;
    uint32_t dwScale = 1;
    uint32_t dwRate = 25;
    uint32_t dwStart = 0;
    uint32_t dwLength = 0;
    uint32_t dwSuggestedBufferSize = 0;
    uint32_t dwSampleSize = 0;
};

// The video 'strf': a BITMAPINFOHEADER, cut or padded with zeros to biSize bytes.
struct BitmapHeader {
    uint32_t biSize = 40;
    int32_t biWidth = 16;
    int32_t biHeight = 16;
    uint16_t biPlanes = 1;
    uint16_t biBitCount = 24;
    uint32_t biCompression = 0;
    uint32_t biSizeImage = 0;
};

// The audio 'strf': a WAVEFORMATEX, with WAVEFORMATEXTENSIBLE's tail when wFormatTag is
// 0xFFFE. Without cbSize it is a bare PCMWAVEFORMAT.
struct WaveHeader {
    uint16_t wFormatTag = 1;
    uint16_t nChannels = 2;
    uint32_t nSamplesPerSec = 8000;
    uint32_t nAvgBytesPerSec = 32000;
    uint16_t nBlockAlign = 4;
    uint16_t wBitsPerSample = 16;
    bool withCbSize = true;
    uint16_t wValidBitsPerSample = 16;
    uint32_t dwChannelMask = 3;
    // The first four bytes of the sub-format GUID; the rest is the standard base.
    uint32_t subFormat = 1;
};

struct VideoStream {
    StreamHeader strh;
    BitmapHeader strf;
    std::vector<Bytes> frames;
};

struct AudioStream {
    StreamHeader strh;
    WaveHeader strf;
    std::vector<Bytes> chunks;
};

struct Movie {
    bool hasVideo = true;
    bool hasAudio = true;
    VideoStream video;
    AudioStream audio;
    bool idx1 = true;
    // Its offsets from the file's start, as a few old writers put them, not from 'movi'.
    bool idx1FromFileStart = false;
    // The chunks from this pair on go into an OpenDML 'AVIX' RIFF; 0 for none.
    size_t avixFrom = 0;
};

constexpr uint32_t FourCc(const char (&text)[5])
{
    return static_cast<uint32_t>(static_cast<uint8_t>(text[0])) | static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 8 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(text[3])) << 24;
}

inline void Put16(Bytes& out, uint32_t value)
{
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

inline void Put32(Bytes& out, uint32_t value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

inline void PutId(Bytes& out, const std::string& id)
{
    out.insert(out.end(), id.begin(), id.end());
}

inline void Append(Bytes& out, const Bytes& part)
{
    out.insert(out.end(), part.begin(), part.end());
}

// A chunk: its id, its size and its data, padded to an even length.
inline Bytes Chunk(const std::string& id, const Bytes& data)
{
    Bytes out;
    PutId(out, id);
    Put32(out, static_cast<uint32_t>(data.size()));
    Append(out, data);
    if (data.size() % 2 != 0)
        out.push_back(0);
    return out;
}

// A 'LIST' or 'RIFF' of the given type around the parts.
inline Bytes List(const std::string& id, const std::string& type, const std::vector<Bytes>& parts)
{
    Bytes body;
    PutId(body, type);
    for (const Bytes& part : parts)
        Append(body, part);
    Bytes out;
    PutId(out, id);
    Put32(out, static_cast<uint32_t>(body.size()));
    Append(out, body);
    return out;
}

inline Bytes StreamHeaderChunk(const char* type, const StreamHeader& h)
{
    Bytes out;
    PutId(out, type);
    Put32(out, h.fccHandler);
    Put32(out, h.dwFlags);
    Put32(out, 0);  // wPriority, wLanguage
    Put32(out, 0);  // dwInitialFrames
    Put32(out, h.dwScale);
    Put32(out, h.dwRate);
    Put32(out, h.dwStart);
    Put32(out, h.dwLength);
    Put32(out, h.dwSuggestedBufferSize);
    Put32(out, 0xFFFFFFFF);  // dwQuality
    Put32(out, h.dwSampleSize);
    for (int i = 0; i < 4; ++i)
        Put16(out, 0);  // rcFrame
    return Chunk("strh", out);
}

inline Bytes BitmapChunk(const BitmapHeader& f)
{
    Bytes out;
    Put32(out, f.biSize);
    Put32(out, static_cast<uint32_t>(f.biWidth));
    Put32(out, static_cast<uint32_t>(f.biHeight));
    Put16(out, f.biPlanes);
    Put16(out, f.biBitCount);
    Put32(out, f.biCompression);
    Put32(out, f.biSizeImage);
    for (int i = 0; i < 4; ++i)
        Put32(out, 0);  // resolution, colours
    out.resize(f.biSize, 0);
    return Chunk("strf", out);
}

inline Bytes WaveChunk(const WaveHeader& f)
{
    const bool extensible = f.wFormatTag == 0xFFFE;
    Bytes out;
    Put16(out, f.wFormatTag);
    Put16(out, f.nChannels);
    Put32(out, f.nSamplesPerSec);
    Put32(out, f.nAvgBytesPerSec);
    Put16(out, f.nBlockAlign);
    Put16(out, f.wBitsPerSample);
    if (f.withCbSize)
        Put16(out, extensible ? 22 : 0);
    if (extensible && f.withCbSize) {
        Put16(out, f.wValidBitsPerSample);
        Put32(out, f.dwChannelMask);
        Put32(out, f.subFormat);
        for (uint8_t byte : {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71})
            out.push_back(byte);
    }
    return Chunk("strf", out);
}

// Video is stream 00 and audio the next.
inline std::string DataId(const Movie& movie, bool video)
{
    return video ? "00dc" : movie.hasVideo ? "01wb" : "00wb";
}

inline Bytes FileBytes(const Movie& movie)
{
    const VideoStream& video = movie.video;
    const AudioStream& audio = movie.audio;
    Bytes avih;
    Put32(avih, video.strh.dwRate != 0 ? static_cast<uint32_t>(1000000ull * video.strh.dwScale / video.strh.dwRate) : 0);
    Put32(avih, 0);  // dwMaxBytesPerSec
    Put32(avih, 0);  // dwPaddingGranularity
    Put32(avih, movie.idx1 ? 0x10 : 0);
    Put32(avih, static_cast<uint32_t>(video.frames.size()));
    Put32(avih, 0);  // dwInitialFrames
    Put32(avih, (movie.hasVideo ? 1 : 0) + (movie.hasAudio ? 1 : 0));
    Put32(avih, 0);  // dwSuggestedBufferSize
    Put32(avih, static_cast<uint32_t>(video.strf.biWidth));
    Put32(avih, static_cast<uint32_t>(std::llabs(video.strf.biHeight)));
    for (int i = 0; i < 4; ++i)
        Put32(avih, 0);
    std::vector<Bytes> headers = {Chunk("avih", avih)};
    if (movie.hasVideo)
        headers.push_back(List("LIST", "strl", {StreamHeaderChunk("vids", video.strh), BitmapChunk(video.strf)}));
    if (movie.hasAudio)
        headers.push_back(List("LIST", "strl", {StreamHeaderChunk("auds", audio.strh), WaveChunk(audio.strf)}));
    if (movie.avixFrom != 0) {
        Bytes dmlh;
        Put32(dmlh, static_cast<uint32_t>(video.frames.size()));
        headers.push_back(List("LIST", "odml", {Chunk("dmlh", dmlh)}));
    }

    // Frames and audio chunks taken in turn, the first RIFF's and the AVIX's apart.
    const size_t pairs = std::max(movie.hasVideo ? video.frames.size() : 0, movie.hasAudio ? audio.chunks.size() : 0);
    std::vector<Bytes> first, later;
    Bytes index;
    uint32_t moviOffset = 4;
    for (size_t n = 0; n < pairs; ++n) {
        for (bool isVideo : {true, false}) {
            const std::vector<Bytes>& chunks = isVideo ? video.frames : audio.chunks;
            if ((isVideo ? !movie.hasVideo : !movie.hasAudio) || n >= chunks.size())
                continue;
            Bytes chunk = Chunk(DataId(movie, isVideo), chunks[n]);
            if (movie.avixFrom == 0 || n < movie.avixFrom) {
                PutId(index, DataId(movie, isVideo));
                Put32(index, 0x10);
                Put32(index, moviOffset);
                Put32(index, static_cast<uint32_t>(chunks[n].size()));
                moviOffset += static_cast<uint32_t>(chunk.size());
                first.push_back(std::move(chunk));
            } else {
                later.push_back(std::move(chunk));
            }
        }
    }
    const Bytes hdrl = List("LIST", "hdrl", headers);
    if (movie.idx1FromFileStart)
        for (size_t at = 8; at < index.size(); at += 16) {
            // After 'RIFF', its size and 'AVI ', the headers and the 'movi' list's header.
            const uint32_t moviAt = static_cast<uint32_t>(12 + hdrl.size() + 8);
            const uint32_t relative = index[at] | index[at + 1] << 8 | index[at + 2] << 16 | uint32_t{index[at + 3]} << 24;
            for (int i = 0; i < 4; ++i)
                index[at + i] = static_cast<uint8_t>((moviAt + relative) >> (8 * i));
        }
    std::vector<Bytes> riff = {hdrl, List("LIST", "movi", first)};
    if (movie.idx1)
        riff.push_back(Chunk("idx1", index));
    Bytes file = List("RIFF", "AVI ", riff);
    if (movie.avixFrom != 0)
        Append(file, List("RIFF", "AVIX", {List("LIST", "movi", later)}));
    return file;
}

// Where the first chunk or list with the id starts at or after from, or the size.
inline size_t Find(const Bytes& file, const std::string& id, size_t from = 0)
{
    for (size_t at = from; at + id.size() <= file.size(); ++at)
        if (std::equal(id.begin(), id.end(), file.begin() + static_cast<std::ptrdiff_t>(at)))
            return at;
    return file.size();
}

// The size field of the chunk or list at offset.
inline void SetSize(Bytes& file, size_t offset, uint32_t size)
{
    for (int i = 0; i < 4; ++i)
        file[offset + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
}

// Bytes that differ from frame to frame and from place to place.
inline Bytes Pattern(size_t size, size_t seed)
{
    Bytes out(size);
    for (size_t i = 0; i < size; ++i)
        out[i] = static_cast<uint8_t>((i * 7 + seed * 31) & 0xFF);
    return out;
}

// Uncompressed frames of the video's size at its bit depth, DWORD-aligned rows.
inline void FillFrames(VideoStream& video, size_t count)
{
    const uint64_t width = static_cast<uint64_t>(std::llabs(video.strf.biWidth));
    const uint64_t height = static_cast<uint64_t>(std::llabs(video.strf.biHeight));
    const size_t size = static_cast<size_t>((width * video.strf.biBitCount + 31) / 32 * 4 * height);
    video.frames.clear();
    for (size_t n = 0; n < count; ++n)
        video.frames.push_back(Pattern(size, n));
    video.strh.dwLength = static_cast<uint32_t>(count);
}

// Audio chunks of one video frame's time each, at the format's rate and block size.
inline void FillAudio(AudioStream& audio, size_t chunks, uint32_t framesPerChunk)
{
    audio.chunks.clear();
    for (size_t n = 0; n < chunks; ++n)
        audio.chunks.push_back(Pattern(static_cast<size_t>(framesPerChunk) * audio.strf.nBlockAlign, n + 1000));
    audio.strh.dwScale = audio.strf.nBlockAlign;
    audio.strh.dwRate = audio.strf.nAvgBytesPerSec;
    audio.strh.dwSampleSize = audio.strf.nBlockAlign;
    audio.strh.dwLength = static_cast<uint32_t>(chunks * framesPerChunk);
}

// PCM of the given kind (wFormatTag 1, 3 or 0xFFFE), its fields consistent, in chunks
// of a 25th of a second.
inline void SetPcm(AudioStream& audio, uint16_t tag, uint16_t channels, uint16_t bits, uint32_t rate, size_t chunks)
{
    WaveHeader& wave = audio.strf;
    wave.wFormatTag = tag;
    wave.nChannels = channels;
    wave.wBitsPerSample = bits;
    wave.wValidBitsPerSample = bits;
    wave.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    wave.nSamplesPerSec = rate;
    wave.nAvgBytesPerSec = rate * wave.nBlockAlign;
    FillAudio(audio, chunks, rate / 25);
}

// Frames of the given size and layout, biSizeImage left 0.
inline void SetPicture(VideoStream& video, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                       size_t frames)
{
    video.strf.biWidth = width;
    video.strf.biHeight = height;
    video.strf.biBitCount = bits;
    video.strf.biCompression = compression;
    video.strf.biSizeImage = 0;
    FillFrames(video, frames);
}

// 0.4 s of 16 x 16 RGB24 at 25 frames a second and 16-bit stereo at 8000 Hz, as an
// ordinary writer would put them: the file each test changes a field of.
inline Movie SmallMovie()
{
    Movie movie;
    movie.video.strh.fccHandler = 0;
    FillFrames(movie.video, 10);
    movie.video.strf.biSizeImage = static_cast<uint32_t>(movie.video.frames[0].size());
    FillAudio(movie.audio, 10, 320);
    return movie;
}

}  // namespace avitest
