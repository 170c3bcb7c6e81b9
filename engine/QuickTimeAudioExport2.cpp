#include "engine/QuickTimeAudioExport2.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

OSErr QTAPI AudioPropertyProc(void* refCon, int32_t, OSType property, void* value)
{
    // AddToExporter registers a CQuickTimeDataSource pointer, and that class is the second base
    // here, so its address differs from the whole object's. The void pointer must go back to that
    // base first; a direct cast to the derived class would give a wrong address.
    auto* source = static_cast<CQuickTimeAudioExport2*>(static_cast<CQuickTimeDataSource*>(refCon));
    return source->AnswerProperty(property, value);
}

OSErr QTAPI AudioDataProc(void* refCon, MovieExportGetDataParams* params)
{
    auto* source = static_cast<CQuickTimeAudioExport2*>(static_cast<CQuickTimeDataSource*>(refCon));
    return source->AnswerData(params);
}

// Full scale is 1.0; beyond it, and for what is no number, the sample clips. Converted
// through 32 bits, which the range allows.
int32_t FloatToInt32(float sample)
{
    // 0.5 becomes 1073741824. 1.0 becomes 2147483648, one more than an int32_t holds, so the
    // limits are tested before the conversion.
    const double scaled = static_cast<double>(sample) * 2147483648.0;
    if (scaled >= 2147483647.0)
        return INT32_MAX;
    if (scaled <= -2147483648.0)
        return INT32_MIN;
    // NaN fails both comparisons above and ends up here as a zero sample.
    if (scaled != scaled)
        return 0;
    return static_cast<int32_t>(std::lrint(scaled));
}

}  // namespace

CQuickTimeAudioExport2::CQuickTimeAudioExport2(const CQuickTimeLibrary& quickTime)
    : CQuickTimeDataSource(quickTime, SoundMediaType, StandardCompressionSubTypeSound)
{
}

MovieExportGetPropertyUPP CQuickTimeAudioExport2::PropertyProc() const
{
    return AudioPropertyProc;
}

MovieExportGetDataUPP CQuickTimeAudioExport2::DataProc() const
{
    return AudioDataProc;
}

const char* CQuickTimeAudioExport2::Refusal(const AudioFormat& format)
{
    if (format.floatingPoint && format.bitsPerSample != 32)
        return "audio refused: IEEE float samples are taken with 32 bits only";
    const int16_t bits = format.bitsPerSample;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return "audio refused: PCM is taken with 8, 16, 24 or 32 bits a sample";
    if (format.sampleRate <= 0 || format.channels <= 0)
        return "audio refused: no sample rate or no channels";
    return nullptr;
}

bool CQuickTimeAudioExport2::Prepare()
{
    return Refusal(Format()) == nullptr && CQuickTimeDataSource::Prepare();
}

bool CQuickTimeAudioExport2::FillBuffer(CSampleBuffer* buffer, const void* bytes, uint32_t length, double start,
                                        double stop)
{
    if (!Format().floatingPoint)
        return CQuickTimeDataSource::FillBuffer(buffer, bytes, length, start, stop);
    if (buffer == nullptr || bytes == nullptr)
        return false;
    // Bytes after the last whole sample are dropped: 10 bytes give 2 samples and a buffer of 8
    // bytes.
    const uint32_t samples = length / 4;
    if (!buffer->Resize(samples * 4, false, false))
        return false;
    buffer->SetStart(start);
    buffer->SetDuration(stop - start);
    const uint8_t* source = static_cast<const uint8_t*>(bytes);
    uint8_t* target = buffer->Data();
    for (uint32_t i = 0; i < samples; ++i) {
        float sample;
        // Copied bytewise because the incoming bytes need not be aligned for a float.
        std::memcpy(&sample, source + 4 * i, 4);
        const int32_t value = FloatToInt32(sample);
        std::memcpy(target + 4 * i, &value, 4);
    }
    return true;
}

void CQuickTimeAudioExport2::FillDescription()
{
    if (m_description == nullptr)
        return;
    const AudioFormat format = Format();
    Handle handle = reinterpret_cast<Handle>(m_description);
    // The block behind a handle may move while unlocked, so the pointer taken from it holds only
    // until HUnlock.
    m_quickTime.HLock(handle);
    SoundDescription* description = reinterpret_cast<SoundDescription*>(*handle);
    std::memset(description, 0, sizeof *description);
    description->descSize = kSoundDescriptionSize;
    description->dataFormat = format.bitsPerSample == 8 ? k8BitOffsetBinaryFormat : k16BitLittleEndianFormat;
    description->numChannels = format.channels;
    description->sampleSize = format.bitsPerSample;
    // 16.16 fixed point: 44100 becomes 2890137600, which is too large for a signed 32-bit shift,
    // hence the unsigned cast.
    description->sampleRate = static_cast<UnsignedFixed>(static_cast<uint32_t>(format.sampleRate) << 16);
    m_quickTime.HUnlock(handle);
}

bool CQuickTimeAudioExport2::SwapInSilence(uint32_t bytes, uint8_t silenceByte)
{
    CSyncGuard guard(m_lock);
    CSampleBuffer* silence;
    if (m_free.Count() > 0) {
        silence = static_cast<CSampleBuffer*>(m_free.At(0));
        m_free.RemoveAt(0);
    } else {
        silence = new (std::nothrow) CSampleBuffer;
    }
    if (silence == nullptr)
        return false;
    if (!silence->Resize(bytes, false, false) || !InsertFilledFront(m_current)) {
        FreeLocked(silence);
        return false;
    }
    std::memset(silence->Data(), silenceByte, bytes);
    m_current = silence;
    return true;
}

int64_t CQuickTimeAudioExport2::OverlapFrames(TimeValue start, TimeValue requested) const
{
    // Positive when the buffer starts before the requested time. At 48000 Hz the tolerance is 1920
    // frames: an overlap of 1920 counts as 0, one of 1921 is cut in full, not just by the excess.
    const int64_t overlap = int64_t{requested} - start;
    return m_started && overlap > ToleranceFrames() ? overlap : 0;
}

bool CQuickTimeAudioExport2::WhollyOverlapped(TimeValue requested) const
{
    const AudioFormat format = Format();
    const int64_t bitsPerFrame = int64_t{format.bitsPerSample} * format.channels;
    const CSampleBuffer* buffer = CurrentBuffer();
    const TimeValue start = ToTimeValue(buffer->Start(), format.sampleRate);
    // The shift by 3 turns bits into bytes: 4800 overlapping frames of 16-bit stereo are 19200
    // bytes. An empty buffer is never reported as overlapped, although 0 bytes of overlap would
    // equal its size.
    return buffer->Size() > 0 && bitsPerFrame > 0 &&
           ((OverlapFrames(start, requested) * bitsPerFrame) >> 3) >= int64_t{buffer->Size()};
}

bool CQuickTimeAudioExport2::AnswersSilence(TimeValue start, TimeValue requested) const
{
    const AudioFormat format = Format();
    const int64_t gap = int64_t{start} - requested;
    return gap > 0 && format.bitsPerSample > 0 && format.channels > 0 &&
           (!m_started || m_filling || gap > ToleranceFrames());
}

bool CQuickTimeAudioExport2::OnTimeLine(const CSampleBuffer& buffer) const
{
    const double rate = Format().sampleRate;
    const double last = std::max(buffer.Start(), buffer.Start() + buffer.Duration()) * rate + 0.5;
    return last < static_cast<double>(INT32_MAX);
}

void CQuickTimeAudioExport2::FillDataParams(MovieExportGetDataParams* params)
{
    const AudioFormat format = Format();
    const int64_t bitsPerFrame = int64_t{format.bitsPerSample} * format.channels;
    const TimeValue start = ToTimeValue(CurrentBuffer()->Start(), format.sampleRate);
    const TimeValue requested = params->requestedTime;
    const int64_t gap = int64_t{start} - requested;
    TimeValue actual = m_started ? requested : start;
    uint32_t skipBytes = 0;
    bool silent = false;
    if (AnswersSilence(start, requested)) {
        // One second at most: the next request goes on where this answer ends.
        const int64_t frames = std::min<int64_t>(gap, std::max(format.sampleRate, 1));
        silent = SwapInSilence(static_cast<uint32_t>((frames * bitsPerFrame) >> 3),
                               format.bitsPerSample == 8 ? 0x80 : 0);
        if (silent)
            actual = requested;
    } else if (bitsPerFrame > 0) {
        skipBytes = static_cast<uint32_t>((OverlapFrames(start, requested) * bitsPerFrame) >> 3);
    }
    m_filling = silent;
    m_started = m_started || !silent;
    const CSampleBuffer* buffer = CurrentBuffer();
    const uint32_t size = buffer->Size() - skipBytes;
    params->actualTime = actual;
    params->dataPtr = reinterpret_cast<Ptr>(buffer->Data() + skipBytes);
    params->dataSize = static_cast<int32_t>(size);
    params->desc = m_description;
    params->descType = SoundMediaType;
    params->descSeed = 1;
    params->actualSampleCount =
        bitsPerFrame > 0 ? static_cast<int32_t>(uint64_t{size} * 8 / static_cast<uint64_t>(bitsPerFrame)) : 0;
    params->durationPerSample = 1;
    params->sampleFlags = 0;
}

OSErr CQuickTimeAudioExport2::AnswerData(MovieExportGetDataParams* params)
{
    if (Refusal(Format()) != nullptr) {
        EndOfInput();
        return paramErr;
    }
    // A buffer that overlaps entirely what is already answered is left out.
    do {
        if (!NextSample())
            return eofErr;
        if (!OnTimeLine(*CurrentBuffer())) {
            EndOfInput();
            return paramErr;
        }
    } while (WhollyOverlapped(params->requestedTime));
    if (IsStopped() && AnswersSilence(ToTimeValue(CurrentBuffer()->Start(), Format().sampleRate), params->requestedTime)) {
        EndOfInput();
        return eofErr;
    }
    FillDescription();
    FillDataParams(params);
    return noErr;
}

OSErr CQuickTimeAudioExport2::AnswerProperty(OSType property, void* value)
{
    // For these two codecs the answer is given here as a single byte, without asking the
    // compressor. Other codecs, or no compressor, fall through to the general path.
    if (property == scSoundVBRCompressionOK) {
        OSType compression = 0;
        if (m_compressor != nullptr)
            m_quickTime.SCGetInfo(m_compressor, scSoundCompressionType, &compression);
        if (compression == kMPEG4AudioFormat || compression == kQUALCOMMCompression) {
            *static_cast<uint8_t*>(value) = 1;
            return noErr;
        }
    }
    if (m_compressor == nullptr)
        return paramErr;
    return static_cast<OSErr>(m_quickTime.SCGetInfo(m_compressor, property, value));
}
