/*
 * Serves the chunks of an AVI file as timed media samples, counted in units that are frames for
 * video and sample frames for audio. Each constructor builds an index over the chunks once, and
 * the const methods answer from it: FirstUnitAt turns a time into a unit, UnitTime turns a unit
 * back into a time, and Fill reads the bytes. Create checks the header before it constructs
 * anything, because the later divisions and copies rely on nonzero rates and a long enough format
 * block.
 */
#include "tools/qt3gp-export/AviStreams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr REFERENCE_TIME kUnitsPerSecond = 10000000;
constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kPcmFormatSize = 16;
// Extensible: WAVEFORMATEX, then valid bits, channel mask and the sub-format.
constexpr uint32_t kExtensibleSize = 40;
// The 18 bytes of WAVEFORMATEX, 2 of valid bits and 4 of channel mask come before it.
constexpr uint32_t kSubFormatAt = 24;
constexpr WORD kExtensibleTag = 0xFFFE;

// count * scale / rate seconds in 100 ns units, exact to the unit below for any header.
REFERENCE_TIME Ticks(uint64_t count, uint32_t scale, uint32_t rate)
{
    // Whole seconds and the remainder are scaled apart: the remainder is below 2^32, so 10000000
    // times it still fits in 64 bits. With scale 1001 and rate 30000, a count of 100 gives 3 s and
    // 10100 left over, so 30000000 + 3366666 = 33366666.
    const uint64_t product = count * scale;
    return static_cast<REFERENCE_TIME>(product / rate * kUnitsPerSecond + product % rate * kUnitsPerSecond / rate);
}

// The standard subtype of a four-character code or a wave format tag.
GUID CodeSubtype(DWORD code)
{
    return GUID{code, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
}

}  // namespace

CAviVideoStream* CAviVideoStream::Create(const std::string& path, const AviStream& stream)
{
    if (stream.scale == 0 || stream.rate == 0 || stream.format.size() < kBitmapHeaderSize)
        return nullptr;
    CAviVideoStream* video = new (std::nothrow) CAviVideoStream(path, stream);
    if (video != nullptr && !video->m_file.Valid()) {
        delete video;
        return nullptr;
    }
    return video;
}

CAviVideoStream::CAviVideoStream(const std::string& path, const AviStream& stream) : m_file(path), m_stream(stream)
{
    // Chunk sizes 900, 0, 900 give m_frames {0, 2}: unit 1 starts at frame 2, so unit 0 lasts two
    // frame periods.
    for (uint32_t n = 0; n < m_stream.chunks.size(); ++n) {
        if (m_stream.chunks[n].size > 0)
            m_frames.push_back(n);
        m_largestFrame = std::max(m_largestFrame, m_stream.chunks[n].size);
    }
}

bool CAviVideoStream::GetMediaType(CMediaType* type) const
{
    BITMAPINFOHEADER bitmap;
    std::memcpy(&bitmap, m_stream.format.data(), sizeof bitmap);
    GUID subtype = CodeSubtype(bitmap.biCompression);
    if (bitmap.biCompression == BI_RGB)
        subtype = bitmap.biBitCount == 32 ? MEDIASUBTYPE_RGB32 : bitmap.biBitCount == 24 ? MEDIASUBTYPE_RGB24 : GUID_NULL;
    if (subtype == GUID_NULL)
        return false;
    if (bitmap.biSizeImage == 0)
        bitmap.biSizeImage = m_largestFrame;
    VIDEOINFOHEADER info = {};
    info.AvgTimePerFrame = Ticks(1, m_stream.scale, m_stream.rate);
    info.bmiHeader = bitmap;
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Video);
    type->SetSubtype(&subtype);
    type->SetSampleSize(m_largestFrame);
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_VideoInfo);
    return type->SetFormat(reinterpret_cast<const BYTE*>(&info), sizeof info);
}

// Binary search for the first unit that starts at or after position; UnitCount() when none does.
// With units every 400000 and position 500000 the answer is 2.
LONGLONG CAviVideoStream::FirstUnitAt(REFERENCE_TIME position) const
{
    LONGLONG first = 0;
    LONGLONG count = UnitCount();
    while (count > 0) {
        LONGLONG half = count / 2;
        if (UnitTime(first + half) < position) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

REFERENCE_TIME CAviVideoStream::UnitTime(LONGLONG unit) const
{
    // The unit one past the last gives the end of the stream, which counts empty chunks at its
    // tail too.
    const uint64_t frame = unit < UnitCount() ? m_frames[static_cast<size_t>(unit)] : m_stream.chunks.size();
    return Ticks(m_stream.start + frame, m_stream.scale, m_stream.rate);
}

// The end is not needed, since SampleEnd makes each sample one frame. The buffer must hold
// BufferSize() bytes, the size of the largest chunk.
long CAviVideoStream::Fill(LONGLONG first, LONGLONG, BYTE* buffer) const
{
    const AviChunk& chunk = m_stream.chunks[m_frames[static_cast<size_t>(first)]];
    return m_file.ReadAt(chunk.offset, buffer, chunk.size) ? static_cast<long>(chunk.size) : -1;
}

CAviAudioStream* CAviAudioStream::Create(const std::string& path, const AviStream& stream)
{
    if (stream.scale == 0 || stream.rate == 0 || stream.format.size() < kPcmFormatSize)
        return nullptr;
    WAVEFORMATEX wave = {};
    std::memcpy(&wave, stream.format.data(), kPcmFormatSize);
    // The block size divides the byte count in the constructor and the sample rate divides in
    // UnitTime, so neither may be zero.
    if (wave.nBlockAlign == 0 || wave.nSamplesPerSec == 0 ||
        (wave.wFormatTag == kExtensibleTag && stream.format.size() < kExtensibleSize))
        return nullptr;
    CAviAudioStream* audio = new (std::nothrow) CAviAudioStream(path, stream);
    if (audio != nullptr && !audio->m_file.Valid()) {
        delete audio;
        return nullptr;
    }
    return audio;
}

CAviAudioStream::CAviAudioStream(const std::string& path, const AviStream& stream)
    : m_file(path), m_stream(stream), m_wave(stream.format)
{
    // A bare PCMWAVEFORMAT has no cbSize; a declared one must not reach past the block.
    if (m_wave.size() < sizeof(WAVEFORMATEX))
        m_wave.resize(sizeof(WAVEFORMATEX), 0);
    WAVEFORMATEX wave;
    std::memcpy(&wave, m_wave.data(), sizeof wave);
    // A 50-byte block has 32 bytes after the 18 of WAVEFORMATEX, so a declared cbSize of 40
    // becomes 32.
    wave.cbSize = static_cast<WORD>(std::min<size_t>(wave.cbSize, m_wave.size() - sizeof(WAVEFORMATEX)));
    std::memcpy(m_wave.data(), &wave, sizeof wave);
    m_wave.resize(sizeof(WAVEFORMATEX) + wave.cbSize);
    m_blockAlign = wave.nBlockAlign;
    m_samplesPerSecond = wave.nSamplesPerSec;
    // A tenth of a second, 4410 frames at 44100 Hz; at least one, so that rates below 10 still
    // move forward.
    m_framesPerBuffer = std::max<LONGLONG>(1, m_samplesPerSecond / 10);
    uint64_t bytes = 0;
    for (const AviChunk& chunk : m_stream.chunks) {
        // Sizes 1000, 0, 500 give the starts 0, 1000, 1000 and 1500; with 4-byte blocks that makes
        // 375 frames. A partial block at the end is not counted.
        m_chunkStarts.push_back(bytes);
        bytes += chunk.size;
    }
    m_chunkStarts.push_back(bytes);
    m_frameCount = static_cast<LONGLONG>(bytes / m_blockAlign);
}

bool CAviAudioStream::GetMediaType(CMediaType* type) const
{
    WAVEFORMATEX wave;
    std::memcpy(&wave, m_wave.data(), sizeof wave);
    GUID subtype = CodeSubtype(wave.wFormatTag);
    if (wave.wFormatTag == kExtensibleTag)
        std::memcpy(&subtype, m_wave.data() + kSubFormatAt, sizeof subtype);
    type->InitMediaType();
    type->SetType(&MEDIATYPE_Audio);
    type->SetSubtype(&subtype);
    type->SetSampleSize(m_blockAlign);
    type->SetTemporalCompression(FALSE);
    type->SetFormatType(&FORMAT_WaveFormatEx);
    return type->SetFormat(m_wave.data(), static_cast<ULONG>(m_wave.size()));
}

LONGLONG CAviAudioStream::FirstUnitAt(REFERENCE_TIME position) const
{
    const REFERENCE_TIME after = position - UnitTime(0);
    if (after <= 0)
        return 0;
    // Rounds up, so the frame never starts before position: at 44100 Hz, 1000 units are 4.41
    // frames and the answer is frame 5.
    const LONGLONG frame = (after * m_samplesPerSecond + kUnitsPerSecond - 1) / kUnitsPerSecond;
    return std::min(frame, m_frameCount);
}

LONGLONG CAviAudioStream::SampleEnd(LONGLONG first) const
{
    return std::min(first + m_framesPerBuffer, m_frameCount);
}

REFERENCE_TIME CAviAudioStream::UnitTime(LONGLONG frame) const
{
    return Ticks(m_stream.start, m_stream.scale, m_stream.rate) +
           Ticks(static_cast<uint64_t>(frame), 1, m_samplesPerSecond);
}

long CAviAudioStream::Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const
{
    uint64_t at = static_cast<uint64_t>(first) * m_blockAlign;
    const uint64_t stop = static_cast<uint64_t>(end) * m_blockAlign;
    // The chunk that holds the first byte: the last that starts at or before it.
    size_t chunk = static_cast<size_t>(std::upper_bound(m_chunkStarts.begin(), m_chunkStarts.end(), at) -
                                       m_chunkStarts.begin()) - 1;
    BYTE* out = buffer;
    // Each round reads up to the end of one chunk. With the starts 0, 1000, 1000, 1500 and 4-byte
    // blocks, frames 200 to 300 are bytes 800 to 1200: 200 from chunk 0, none from the empty chunk
    // 1, 200 from chunk 2.
    while (at < stop) {
        const uint64_t within = at - m_chunkStarts[chunk];
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(m_stream.chunks[chunk].size - within, stop - at));
        if (!m_file.ReadAt(m_stream.chunks[chunk].offset + within, out, length))
            return -1;
        out += length;
        at += length;
        ++chunk;
    }
    return static_cast<long>(out - buffer);
}
