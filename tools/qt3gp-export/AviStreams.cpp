#include "tools/qt3gp-export/AviStreams.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
// No stream of any movie reaches past this: some 31 years.
constexpr uint64_t kMaxSeconds = 1000000000;
constexpr uint32_t kMaxFrameRate = 1000;
constexpr int64_t kMaxDimension = 16384;
constexpr uint64_t kMaxFrameBytes = uint64_t{256} << 20;
// A YUV frame's rows and planes may be padded to this many pixels.
constexpr uint64_t kMaxPadding = 64;
constexpr uint32_t kMaxSampleRate = 768000;
// Past this, an audio buffer holds less than 100 ms: only blocks no PCM has get there.
constexpr uint32_t kMaxAudioBufferBytes = 16 << 20;

constexpr uint32_t kBitmapHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kPcmFormatSize = 16;
constexpr uint32_t kWaveFormatSize = 18;
constexpr uint16_t kPcmTag = 1;
constexpr uint16_t kFloatTag = 3;
constexpr uint16_t kExtensibleTag = 0xFFFE;
// Extensible: WAVEFORMATEX, then valid bits, channel mask and the sub-format.
constexpr uint32_t kExtensibleSize = 40;
constexpr uint16_t kExtensibleExtra = 22;
constexpr uint32_t kSubFormatAt = 24;
// The standard sub-format GUIDs after their first four bytes, the format tag.
constexpr uint8_t kSubFormatBase[12] = {0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

uint16_t Little16(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

uint32_t Little32(const std::vector<uint8_t>& bytes, size_t at)
{
    return static_cast<uint32_t>(Little16(bytes, at)) | static_cast<uint32_t>(Little16(bytes, at + 2)) << 16;
}

std::string Number(uint64_t value)
{
    return std::to_string(value);
}

// count * scale / rate seconds, within kMaxSeconds.
bool WithinTimeline(uint64_t count, uint32_t scale, uint32_t rate)
{
    const uint64_t whole = count / rate;
    if (scale != 0 && whole > kMaxSeconds / scale)
        return false;
    return whole * scale + count % rate * scale / rate <= kMaxSeconds;
}

// count * scale / rate seconds in 100 ns units, rounded down, for a time WithinTimeline
// allows; no step on the way overflows.
int64_t Ticks(uint64_t count, uint32_t scale, uint32_t rate)
{
    const uint64_t whole = count / rate;
    const uint64_t part = count % rate * scale;
    return static_cast<int64_t>(whole * scale * kTicksPerSecond + part / rate * kTicksPerSecond +
                                part % rate * kTicksPerSecond / rate);
}

// A frame's bytes as the layout its format names lays it out, and the layout's name;
// 0 for a compressed format, whose frames have sizes of their own.
struct FrameLayout {
    uint64_t bytes = 0;
    std::string name;
};

FrameLayout LayoutOf(uint32_t compression, uint32_t bits, uint64_t width, uint64_t height)
{
    FrameLayout layout;
    const auto is = [compression](const char (&code)[5]) { return compression == AviCode(code); };
    if (compression == kBiRgb || compression == kBiBitfields) {
        layout.bytes = (width * bits + 31) / 32 * 4 * height;
        layout.name = std::to_string(bits) + "-bit RGB";
        return layout;
    }
    const uint64_t chroma = (width + 1) / 2 * ((height + 1) / 2);
    if (is("YUY2") || is("UYVY") || is("YVYU"))
        layout.bytes = (width + 1) / 2 * 4 * height;
    else if (is("AYUV"))
        layout.bytes = width * 4 * height;
    else if (is("I420") || is("IYUV") || is("YV12") || is("NV12"))
        layout.bytes = width * height + 2 * chroma;
    else
        return layout;
    for (int shift = 0; shift < 32; shift += 8)
        layout.name += static_cast<char>(compression >> shift);
    return layout;
}

uint64_t AlignUp(uint64_t pixels)
{
    return (pixels + kMaxPadding - 1) / kMaxPadding * kMaxPadding;
}

bool IsSubFormat(const std::vector<uint8_t>& wave, uint16_t tag)
{
    return Little32(wave, kSubFormatAt) == tag && std::memcmp(&wave[kSubFormatAt + 4], kSubFormatBase, 12) == 0;
}

// The reason the video headers do not hold together, or empty.
std::string VideoRefusal(const AviStream& stream)
{
    const std::vector<uint8_t>& format = stream.format;
    if (format.size() < kBitmapHeaderSize)
        return "the AVI's video 'strf' is " + Number(format.size()) + " bytes, shorter than a BITMAPINFOHEADER's " +
               Number(kBitmapHeaderSize);
    if (stream.scale == 0 || stream.rate == 0)
        return std::string("the AVI's video ") + (stream.scale == 0 ? "dwScale" : "dwRate") + " is 0";
    if (stream.rate > uint64_t{kMaxFrameRate} * stream.scale)
        return "the AVI's video dwRate / dwScale is " + Number(stream.rate) + " / " + Number(stream.scale) +
               ", more than the " + Number(kMaxFrameRate) + " frames a second any player takes";
    const int64_t width = static_cast<int32_t>(Little32(format, 4));
    const int64_t height = static_cast<int32_t>(Little32(format, 8));
    const uint16_t bits = Little16(format, 14);
    const uint32_t compression = Little32(format, 16);
    const uint32_t sizeImage = Little32(format, 20);
    if (width < 1 || width > kMaxDimension)
        return "the AVI's video biWidth is " + std::to_string(width) + ", outside the 1 to " +
               std::to_string(kMaxDimension) + " any player takes";
    if (height == 0 || height < -kMaxDimension || height > kMaxDimension)
        return "the AVI's video biHeight is " + std::to_string(height) + ", outside the 1 to " +
               std::to_string(kMaxDimension) + " (or as many below 0) any player takes";
    const bool rgb = compression == kBiRgb || compression == kBiBitfields;
    if (rgb && bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "the AVI's video biBitCount is " + Number(bits) + ", which no RGB frame has";
    const uint64_t rows = static_cast<uint64_t>(height < 0 ? -height : height);
    const FrameLayout layout = LayoutOf(compression, bits, static_cast<uint64_t>(width), rows);
    // RGB rows are padded to four bytes, as the layout has them; YUV writers pad rows
    // and planes as they like, within reason.
    const FrameLayout padded =
        rgb ? layout : LayoutOf(compression, bits, AlignUp(static_cast<uint64_t>(width)), AlignUp(rows));
    const std::string picture = "a " + std::to_string(width) + " x " + Number(rows) + " frame of " + layout.name;
    const std::string takes = " takes " + Number(layout.bytes) +
                              (padded.bytes > layout.bytes ? " (up to " + Number(padded.bytes) + " padded)" : "");
    if (layout.bytes > kMaxFrameBytes)
        return "the AVI's video is " + picture + ", " + Number(layout.bytes) + " bytes, more than the " +
               Number(kMaxFrameBytes) + " any frame takes";
    if (layout.bytes != 0 && sizeImage > padded.bytes)
        return "the AVI's video biSizeImage is " + Number(sizeImage) + ", but " + picture + takes;
    for (size_t n = 0; n < stream.chunks.size(); ++n) {
        const uint32_t size = stream.chunks[n].size;
        if (size == 0)
            continue;
        if (layout.bytes != 0 && size != sizeImage && (size < layout.bytes || size > padded.bytes))
            return "the AVI's video frame " + Number(n) + " is " + Number(size) + " bytes, but " + picture + takes;
        if (size > kMaxFrameBytes)
            return "the AVI's video frame " + Number(n) + " is " + Number(size) + " bytes, more than the " +
                   Number(kMaxFrameBytes) + " any frame takes";
    }
    if (!WithinTimeline(uint64_t{stream.start} + stream.chunks.size(), stream.scale, stream.rate))
        return "the AVI's video dwStart is " + Number(stream.start) + ": at " + Number(stream.scale) + " / " +
               Number(stream.rate) + " s a frame the stream ends after more than " + Number(kMaxSeconds) + " s";
    return std::string();
}

// The reason the audio headers do not hold together, or empty.
std::string AudioRefusal(const AviStream& stream)
{
    const std::vector<uint8_t>& wave = stream.format;
    if (wave.size() < kPcmFormatSize)
        return "the AVI's audio 'strf' is " + Number(wave.size()) + " bytes, shorter than a PCMWAVEFORMAT's " +
               Number(kPcmFormatSize);
    if (stream.scale == 0 || stream.rate == 0)
        return std::string("the AVI's audio ") + (stream.scale == 0 ? "dwScale" : "dwRate") + " is 0";
    const uint16_t tag = Little16(wave, 0);
    const uint16_t channels = Little16(wave, 2);
    const uint32_t samplesPerSecond = Little32(wave, 4);
    const uint16_t blockAlign = Little16(wave, 12);
    const uint16_t bits = Little16(wave, 14);
    const uint16_t cbSize = wave.size() >= kWaveFormatSize ? Little16(wave, 16) : 0;
    if (tag == kExtensibleTag && (wave.size() < kExtensibleSize || cbSize < kExtensibleExtra))
        return "the AVI's audio wFormatTag is 0xFFFE, but its 'strf' of " + Number(wave.size()) +
               " bytes with a cbSize of " + Number(cbSize) + " holds no WAVEFORMATEXTENSIBLE";
    const bool extensible = tag == kExtensibleTag;
    const bool integers = tag == kPcmTag || (extensible && IsSubFormat(wave, kPcmTag));
    const bool floats = tag == kFloatTag || (extensible && IsSubFormat(wave, kFloatTag));
    if (integers || floats) {
        if (channels == 0)
            return "the AVI's audio nChannels is 0";
        if (bits == 0 || bits > 64 || (floats && bits != 32 && bits != 64))
            return "the AVI's audio wBitsPerSample is " + Number(bits) + ", which no " +
                   (floats ? "float samples have (32 or 64)" : "PCM has (1 to 64)");
        const uint32_t needed = uint32_t{channels} * ((bits + 7u) / 8u);
        if (blockAlign != needed)
            return "the AVI's audio nBlockAlign is " + Number(blockAlign) + ", but " + Number(channels) +
                   " channels of " + Number(bits) + " bits need " + Number(needed);
        if (extensible && Little16(wave, 18) > bits)
            return "the AVI's audio wValidBitsPerSample is " + Number(Little16(wave, 18)) +
                   ", more than its wBitsPerSample of " + Number(bits);
    }
    if (blockAlign == 0)
        return "the AVI's audio nBlockAlign is 0";
    if (samplesPerSecond == 0 || samplesPerSecond > kMaxSampleRate)
        return "the AVI's audio nSamplesPerSec is " + Number(samplesPerSecond) + ", outside the 1 to " +
               Number(kMaxSampleRate) + " any player takes";
    if (!WithinTimeline(stream.start, stream.scale, stream.rate))
        return "the AVI's audio dwStart is " + Number(stream.start) + ": at " + Number(stream.scale) + " / " +
               Number(stream.rate) + " s a unit the stream starts after more than " + Number(kMaxSeconds) + " s";
    uint64_t bytes = 0;
    for (const AviChunk& chunk : stream.chunks)
        bytes += chunk.size;
    if (!WithinTimeline(bytes / blockAlign, 1, samplesPerSecond))
        return "the AVI's audio is " + Number(bytes / blockAlign) + " sample frames at " + Number(samplesPerSecond) +
               " a second, longer than " + Number(kMaxSeconds) + " s";
    return std::string();
}

}  // namespace

CAviVideoStream* CAviVideoStream::Create(const std::string& path, const AviStream& stream, std::string& refusal)
{
    refusal = VideoRefusal(stream);
    if (!refusal.empty())
        return nullptr;
    CAviVideoStream* video = new (std::nothrow) CAviVideoStream(path, stream);
    if (video == nullptr || !video->m_file.Valid()) {
        delete video;
        refusal = "the AVI could not be opened again for its video";
        return nullptr;
    }
    return video;
}

CAviVideoStream::CAviVideoStream(const std::string& path, const AviStream& stream)
    : m_file(path), m_stream(stream), m_format(stream.format)
{
    for (uint32_t n = 0; n < m_stream.chunks.size(); ++n) {
        if (m_stream.chunks[n].size > 0)
            m_frames.push_back(n);
        m_largestFrame = std::max(m_largestFrame, m_stream.chunks[n].size);
    }
    if (Little32(m_format, 20) == 0)
        for (int i = 0; i < 4; ++i)
            m_format[20 + i] = static_cast<uint8_t>(m_largestFrame >> (8 * i));
}

int64_t CAviVideoStream::FrameDuration() const
{
    return Ticks(1, m_stream.scale, m_stream.rate);
}

int64_t CAviVideoStream::FirstUnitAt(int64_t position) const
{
    int64_t first = 0;
    int64_t count = UnitCount();
    while (count > 0) {
        int64_t half = count / 2;
        if (UnitTime(first + half) < position) {
            first += half + 1;
            count -= half + 1;
        } else {
            count = half;
        }
    }
    return first;
}

int64_t CAviVideoStream::UnitTime(int64_t unit) const
{
    const uint64_t frame = unit < UnitCount() ? m_frames[static_cast<size_t>(unit)] : m_stream.chunks.size();
    return Ticks(m_stream.start + frame, m_stream.scale, m_stream.rate);
}

int32_t CAviVideoStream::Fill(int64_t first, int64_t, uint8_t* buffer) const
{
    const AviChunk& chunk = m_stream.chunks[m_frames[static_cast<size_t>(first)]];
    return m_file.ReadAt(chunk.offset, buffer, chunk.size) ? static_cast<int32_t>(chunk.size) : -1;
}

CAviAudioStream* CAviAudioStream::Create(const std::string& path, const AviStream& stream, std::string& refusal)
{
    refusal = AudioRefusal(stream);
    if (!refusal.empty())
        return nullptr;
    CAviAudioStream* audio = new (std::nothrow) CAviAudioStream(path, stream);
    if (audio == nullptr || !audio->m_file.Valid()) {
        delete audio;
        refusal = "the AVI could not be opened again for its audio";
        return nullptr;
    }
    return audio;
}

CAviAudioStream::CAviAudioStream(const std::string& path, const AviStream& stream)
    : m_file(path), m_stream(stream), m_wave(stream.format)
{
    // A bare PCMWAVEFORMAT has no cbSize; a declared one must not reach past the block.
    if (m_wave.size() < kWaveFormatSize)
        m_wave.resize(kWaveFormatSize, 0);
    const uint16_t cbSize = static_cast<uint16_t>(std::min<size_t>(Little16(m_wave, 16), m_wave.size() - kWaveFormatSize));
    m_wave[16] = static_cast<uint8_t>(cbSize);
    m_wave[17] = static_cast<uint8_t>(cbSize >> 8);
    m_wave.resize(kWaveFormatSize + cbSize);
    m_blockAlign = Little16(m_wave, 12);
    m_samplesPerSecond = Little32(m_wave, 4);
    m_framesPerBuffer = std::max<int64_t>(1, std::min(m_samplesPerSecond / 10, kMaxAudioBufferBytes / m_blockAlign));
    uint64_t bytes = 0;
    for (const AviChunk& chunk : m_stream.chunks) {
        m_chunkStarts.push_back(bytes);
        bytes += chunk.size;
    }
    m_chunkStarts.push_back(bytes);
    m_frameCount = static_cast<int64_t>(bytes / m_blockAlign);
}

int64_t CAviAudioStream::FirstUnitAt(int64_t position) const
{
    const int64_t start = UnitTime(0);
    if (position <= start)
        return 0;
    // ceil(after * rate / ticks a second), a second at a time.
    const uint64_t after = static_cast<uint64_t>(position - start);
    const uint64_t frame = after / kTicksPerSecond * m_samplesPerSecond +
                           (after % kTicksPerSecond * m_samplesPerSecond + kTicksPerSecond - 1) / kTicksPerSecond;
    return static_cast<int64_t>(std::min<uint64_t>(frame, static_cast<uint64_t>(m_frameCount)));
}

int64_t CAviAudioStream::SampleEnd(int64_t first) const
{
    return std::min(first + m_framesPerBuffer, m_frameCount);
}

int64_t CAviAudioStream::UnitTime(int64_t frame) const
{
    return Ticks(m_stream.start, m_stream.scale, m_stream.rate) + Ticks(static_cast<uint64_t>(frame), 1, m_samplesPerSecond);
}

int32_t CAviAudioStream::Fill(int64_t first, int64_t end, uint8_t* buffer) const
{
    uint64_t at = static_cast<uint64_t>(first) * m_blockAlign;
    const uint64_t stop = static_cast<uint64_t>(end) * m_blockAlign;
    // The chunk that holds the first byte: the last that starts at or before it.
    size_t chunk = static_cast<size_t>(std::upper_bound(m_chunkStarts.begin(), m_chunkStarts.end(), at) -
                                       m_chunkStarts.begin()) - 1;
    uint8_t* out = buffer;
    while (at < stop) {
        const uint64_t within = at - m_chunkStarts[chunk];
        const uint32_t length = static_cast<uint32_t>(std::min<uint64_t>(m_stream.chunks[chunk].size - within, stop - at));
        if (!m_file.ReadAt(m_stream.chunks[chunk].offset + within, out, length))
            return -1;
        out += length;
        at += length;
        ++chunk;
    }
    return static_cast<int32_t>(out - buffer);
}
