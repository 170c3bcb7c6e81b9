#include "tests/support/TestSources.h"

#include <cstring>

namespace {

constexpr uint8_t kScribble = 0xA5;

uint32_t NextRandom(uint32_t& state)
{
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
}

void FillRandom(uint8_t* bytes, size_t size, uint32_t seed)
{
    // Callers pass neighbouring seeds for neighbouring samples, and the multiplier spreads them
    // apart. The + 1 gives seed 0 a non-zero start; from state 0 the shifts and xors would yield 0
    // for ever.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<uint8_t>(NextRandom(state) >> 24);
}

}  // namespace

CTestSource::CTestSource(OSType mediaType, TimeScale scale)
    : m_qt(*CQuickTimeLibrary::Get()), m_mediaType(mediaType), m_scale(scale)
{
}

CTestSource::~CTestSource()
{
    if (m_description != nullptr)
        m_qt.DisposeHandle(m_description);
}

void CTestSource::AnswerProperty(OSType type, const void* value, size_t size)
{
    const uint8_t* bytes = static_cast<const uint8_t*>(value);
    // The bytes are copied, so the caller's value may go out of scope; a second answer for the
    // same type replaces the first.
    m_answers[type].assign(bytes, bytes + size);
}

OSErr QTAPI CTestSource::PropertyProc(void* refCon, int32_t, OSType type, void* value)
{
    CTestSource* self = static_cast<CTestSource*>(refCon);
    // Recorded before the lookup, so PropertiesAsked also lists the types that get paramErr.
    self->m_asked.push_back(type);
    auto answer = self->m_answers.find(type);
    if (answer == self->m_answers.end())
        return paramErr;
    // Writes as many bytes as AnswerProperty was given, so that size must match what the caller of
    // this procedure has room for under this type.
    std::memcpy(value, answer->second.data(), answer->second.size());
    return noErr;
}

OSErr QTAPI CTestSource::DataProc(void* refCon, MovieExportGetDataParams* params)
{
    CTestSource* self = static_cast<CTestSource*>(refCon);
    ++self->m_calls;
    if (self->m_log != nullptr)
        self->m_log->push_back(self->m_tag);
    self->m_requested.push_back(params->requestedTime);
    if (self->m_failFrom > 0 && self->m_calls >= self->m_failFrom)
        return self->m_failure;
    std::memset(self->m_buffer.data(), kScribble, self->m_buffer.size());
    return self->Next(*params) ? noErr : eofErr;
}

CTestVideoSource::CTestVideoSource(int16_t width, int16_t height, TimeScale scale, std::vector<CFrameSpec> frames,
                                   uint32_t seed)
    : CTestSource(VideoMediaType, scale), m_width(width), m_height(height), m_frames(std::move(frames)), m_seed(seed)
{
    m_description = m_qt.NewHandleClear(sizeof(ImageDescription));
    ImageDescription description;
    std::memset(&description, 0, sizeof description);
    description.idSize = sizeof description;
    description.cType = k32BGRAPixelFormat;
    description.spatialQuality = 512;
    description.width = width;
    description.height = height;
    // Resolution is 16.16 fixed point: 0x0048 in the upper half is 72 pixels per inch.
    description.hRes = description.vRes = 0x00480000;
    description.dataSize = 4 * width * height;
    description.frameCount = 1;
    description.depth = 32;
    description.clutID = -1;
    std::memcpy(*m_description, &description, sizeof description);
    m_buffer.resize(static_cast<size_t>(4) * width * height);
}

void CTestVideoSource::HandInAs(CodecType type, int16_t depth, size_t frameBytes)
{
    ImageDescription description;
    // Copied out, changed and copied back, so width, height and the other fields stay as the
    // constructor set them.
    std::memcpy(&description, *m_description, sizeof description);
    description.cType = type;
    description.depth = depth;
    description.dataSize = static_cast<int32_t>(frameBytes);
    std::memcpy(*m_description, &description, sizeof description);
    m_buffer.resize(frameBytes);
}

std::vector<CFrameSpec> CTestVideoSource::Regular(int count, TimeScale scale, int fps)
{
    std::vector<CFrameSpec> frames;
    // Each start is divided from the full product, so rounding does not add up, and 64 bits keep
    // that product from overflowing. Durations round down by themselves: scale 1000 at 30 fps
    // gives starts 0, 33, 66, 100, each lasting 33.
    for (int i = 0; i < count; ++i)
        frames.push_back({static_cast<TimeValue>(static_cast<int64_t>(i) * scale / fps), scale / fps});
    return frames;
}

bool CTestVideoSource::Next(MovieExportGetDataParams& params)
{
    if (m_next >= static_cast<int>(m_frames.size()))
        return false;
    const CFrameSpec& frame = m_frames[m_next];
    // A painter receives a buffer filled with kScribble, so pixels it leaves alone have that value
    // and not the last frame's.
    if (m_painter)
        m_painter(m_next, m_buffer.data());
    else
        FillRandom(m_buffer.data(), m_buffer.size(), m_seed + static_cast<uint32_t>(m_next));
    // Copied before the exporter sees the buffer, so nothing it does there can alter what the test
    // compares with.
    m_handedIn.insert(m_handedIn.end(), m_buffer.begin(), m_buffer.end());
    ++m_next;
    params.actualTime = frame.time;
    params.dataPtr = reinterpret_cast<Ptr>(m_buffer.data());
    params.dataSize = static_cast<int32_t>(m_buffer.size());
    params.desc = reinterpret_cast<SampleDescriptionHandle>(m_description);
    params.descType = VideoMediaType;
    params.descSeed = 1;
    params.actualSampleCount = 1;
    params.durationPerSample = frame.duration;
    params.sampleFlags = 0;
    return true;
}

CTestSoundSource::CTestSoundSource(int32_t rate, int16_t channels, int16_t bits, OSType format,
                                   std::vector<CSoundSpec> buffers, uint32_t seed)
    : CTestSource(SoundMediaType, rate),
      m_rate(rate),
      m_channels(channels),
      m_bits(bits),
      m_format(format),
      m_buffers(std::move(buffers)),
      m_seed(seed)
{
    m_description = m_qt.NewHandleClear(sizeof(SoundDescription));
    SoundDescription description;
    std::memset(&description, 0, sizeof description);
    description.descSize = sizeof description;
    description.dataFormat = format;
    description.numChannels = channels;
    description.sampleSize = bits;
    // 16.16 fixed point, so whole rates up to 65535 fit: 44100 becomes 0xAC440000. The unsigned
    // cast comes first because that value is too large for a signed 32-bit shift.
    description.sampleRate = static_cast<UnsignedFixed>(rate) << 16;
    std::memcpy(*m_description, &description, sizeof description);
    size_t largest = 0;
    for (const CSoundSpec& buffer : m_buffers)
        largest = buffer.frames > largest ? buffer.frames : largest;
    // Sized once for the largest buffer in the table; the extra byte keeps it from being empty
    // when the table is.
    m_buffer.resize(largest * static_cast<size_t>(FrameBytes()) + 1);
}

std::vector<CSoundSpec> CTestSoundSource::Regular(int count, uint32_t framesEach)
{
    std::vector<CSoundSpec> buffers;
    for (int i = 0; i < count; ++i)
        buffers.push_back({static_cast<TimeValue>(i * framesEach), framesEach});
    return buffers;
}

bool CTestSoundSource::Next(MovieExportGetDataParams& params)
{
    if (m_next >= m_buffers.size())
        return false;
    const CSoundSpec& spec = m_buffers[m_next];
    size_t size = static_cast<size_t>(spec.frames) * FrameBytes();
    if (m_player)
        m_player(static_cast<uint64_t>(spec.time), spec.frames, m_buffer.data());
    else
        FillRandom(m_buffer.data(), size, m_seed + static_cast<uint32_t>(m_next));
    // Only this buffer's bytes are kept; a shorter one leaves scribble behind it in m_buffer.
    m_handedIn.emplace_back(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(size));
    ++m_next;
    params.actualTime = spec.time;
    params.dataPtr = reinterpret_cast<Ptr>(m_buffer.data());
    params.dataSize = static_cast<int32_t>(size);
    params.desc = reinterpret_cast<SampleDescriptionHandle>(m_description);
    params.descType = SoundMediaType;
    params.descSeed = 1;
    // Here a sample is one sample frame lasting one tick, because the time scale is the rate: 800
    // frames at 8000 last a tenth of a second. Video hands in one sample with the frame's whole
    // duration instead.
    params.actualSampleCount = static_cast<int32_t>(spec.frames);
    params.durationPerSample = 1;
    params.sampleFlags = 0;
    return true;
}

std::vector<uint8_t> SwapSamples(const std::vector<uint8_t>& pcm, int bits)
{
    std::vector<uint8_t> swapped(pcm.size());
    const size_t bytes = static_cast<size_t>(bits) / 8;
    // Reverses the bytes within each sample: at 24 bits, 01 02 03 becomes 03 02 01. An incomplete
    // sample at the end comes out as zeros. bits must be at least 8, or the loop would not
    // advance.
    for (size_t at = 0; at + bytes <= pcm.size(); at += bytes) {
        for (size_t b = 0; b < bytes; ++b)
            swapped[at + b] = pcm[at + bytes - 1 - b];
    }
    return swapped;
}
