#include "qtml/export/ExportTrack.h"

#include <cstring>

#include "qtml/codecs/Encoders.h"
#include "qtml/client/Handles.h"

namespace {

// Generous room for any property value, so a procedure that writes a little more than
// the record it was asked for stays inside it.
struct CPropertyValue {
    union {
        Fixed fixed;
        TimeScale timeScale;
        SCSpatialSettings spatial;
        SCTemporalSettings temporal;
        SCDataRateSettings dataRate;
        OSType type;
        UnsignedFixed unsignedFixed;
        int16_t count;
        Boolean flag;
        uint8_t room[64];
    };
};

// x * to / from, rounded half away from zero, for times that may be negative.
int64_t Rescale(int64_t x, int64_t to, int64_t from)
{
    if (to == from || from <= 0)
        return x;
    long double scaled = static_cast<long double>(x) * to / from;
    return static_cast<int64_t>(scaled < 0 ? scaled - 0.5L : scaled + 0.5L);
}

// Silence goes to the encoder in pieces of at most this many frames.
constexpr uint32_t kSilenceFrames = 16384;

}  // namespace

CExportTrack::CExportTrack(const CExportDataSource& source, const CExportSettings& settings)
    : m_source(source), m_settings(settings), m_mediaScale(source.timeScale), m_feedScale(source.timeScale)
{
    m_video = CVideoEncoderConfig{0,
                                  0,
                                  0,
                                  0,
                                  settings.spatial.codecType,
                                  settings.spatial.depth,
                                  settings.spatial.spatialQuality,
                                  settings.temporal.temporalQuality,
                                  settings.temporal.frameRate,
                                  settings.temporal.keyFrameRate,
                                  settings.dataRate.dataRate,
                                  source.timeScale};
    m_audio = CAudioEncoderConfig{settings.soundFormat, 0, 0, 0, false, 0, 0, settings.bitRate};
}

CExportTrack::~CExportTrack()
{
    delete m_videoEncoder;
    delete m_audioEncoder;
}

OSErr CExportTrack::Ask(OSType property, void* value, size_t size) const
{
    if (m_source.propertyProc == nullptr)
        return paramErr;
    CPropertyValue room;
    std::memset(&room, 0, sizeof room);
    std::memcpy(room.room, value, size);
    OSErr answer = m_source.propertyProc(m_source.refCon, m_source.trackId, property, room.room);
    if (answer == noErr)
        std::memcpy(value, room.room, size);
    return answer;
}

void CExportTrack::AskProperties()
{
    if (IsVideo())
        AskVideoProperties();
    else
        AskSoundProperties();
}

// An answer other than 0 leaves the exporter's own setting in place.
void CExportTrack::AskVideoProperties()
{
    Fixed width = 0, height = 0;
    if (Ask(movieExportWidth, &width, sizeof width) == noErr && width > 0)
        m_displayWidth = width;
    if (Ask(movieExportHeight, &height, sizeof height) == noErr && height > 0)
        m_displayHeight = height;
    TimeScale scale = 0;
    if (Ask(movieExportTimeScale, &scale, sizeof scale) == noErr && scale > 0)
        m_mediaScale = scale;
    m_video.timeScale = m_mediaScale;

    SCSpatialSettings spatial = m_settings.spatial;
    if (Ask(scSpatialSettingsType, &spatial, sizeof spatial) == noErr) {
        if (CEncoders::CanEncodeVideo(spatial.codecType, spatial.depth)) {
            m_video.codecType = spatial.codecType;
            m_video.depth = spatial.depth;
        }
        m_video.spatialQuality = spatial.spatialQuality;
    }
    SCTemporalSettings temporal = m_settings.temporal;
    if (Ask(scTemporalSettingsType, &temporal, sizeof temporal) == noErr) {
        m_video.temporalQuality = temporal.temporalQuality;
        m_video.frameRate = temporal.frameRate;
        m_video.keyFrameRate = temporal.keyFrameRate;
    }
    SCDataRateSettings dataRate = m_settings.dataRate;
    if (Ask(scDataRateSettingsType, &dataRate, sizeof dataRate) == noErr)
        m_video.dataRate = dataRate.dataRate;
}

// Rate, channels and sample size are asked as the exporter always asks them; PCM keeps
// the source's own, since it converts nothing, and the sample size is the source's for
// every format.
void CExportTrack::AskSoundProperties()
{
    OSType format = m_settings.soundFormat;
    if (Ask(scSoundCompressionType, &format, sizeof format) == noErr && CEncoders::CanEncodeAudio(format))
        m_audio.format = format;
    UnsignedFixed rate = m_settings.sampleRate;
    Ask(scSoundSampleRateType, &rate, sizeof rate);
    m_audio.outputRate = static_cast<int32_t>(rate >> 16);
    int16_t channels = m_settings.channels;
    Ask(scSoundChannelCountType, &channels, sizeof channels);
    m_audio.outputChannels = channels > 0 ? channels : 0;
    int16_t sampleSize = m_settings.sampleSize;
    Ask(scSoundSampleSizeType, &sampleSize, sizeof sampleSize);
    Boolean variable = 0;
    if (Ask(scSoundVBRCompressionOK, &variable, sizeof variable) == noErr)
        m_audio.variableBitRate = variable != 0;
}

int64_t CExportTrack::ToMedia(int64_t sourceTime) const
{
    return Rescale(sourceTime, m_mediaScale, m_source.timeScale);
}

int64_t CExportTrack::ToFeed(int64_t sourceTime) const
{
    return Rescale(sourceTime, m_feedScale, m_source.timeScale);
}

double CExportTrack::EndSeconds() const
{
    if (IsVideo())
        return static_cast<double>(m_emptyEdit + m_table.Duration()) / m_mediaScale;
    return static_cast<double>(SoundEnd()) / m_feedScale;
}

void CExportTrack::Fail(OSErr reason)
{
    if (m_failure == noErr)
        m_failure = reason;
    m_finished = true;
}

void CExportTrack::PullNext()
{
    if (m_finished)
        return;
    const int64_t end = IsVideo()
                            ? Rescale(static_cast<int64_t>(m_emptyEdit + m_table.Duration()), m_source.timeScale,
                                      m_mediaScale)
                            : Rescale(static_cast<int64_t>(SoundEnd()), m_source.timeScale, m_feedScale);
    MovieExportGetDataParams params;
    std::memset(&params, 0, sizeof params);
    params.recordSize = sizeof params;
    params.trackID = m_source.trackId;
    params.sourceTimeScale = m_source.timeScale;
    params.requestedTime = static_cast<TimeValue>(end);
    params.requestedSampleCount = IsVideo() ? 1 : m_source.timeScale;
    if (m_source.dataProc(m_source.refCon, &params) != noErr) {
        m_finished = true;
        return;
    }
    if (IsVideo())
        PlaceVideo(params);
    else
        PlaceSound(params);
}

// Without a frame rate from the source or the settings, the first frame's duration
// gives one, for rate control. Frames scaled to another size are shown at that size.
bool CExportTrack::StartVideo(const ImageDescription& description, int64_t frameDuration)
{
    m_video.width = description.width;
    m_video.height = description.height;
    CEncoders::OutputFrameSize(m_video.codecType, description.width, description.height, m_settings.frameWidth,
                               m_settings.frameHeight, m_video.outputWidth, m_video.outputHeight);
    if (m_video.depth == 0)
        m_video.depth = 32;
    if (m_video.frameRate <= 0 && frameDuration > 0) {
        double rate = 65536.0 * m_mediaScale / static_cast<double>(frameDuration);
        m_video.frameRate = static_cast<Fixed>(rate < INT32_MAX ? rate + 0.5 : INT32_MAX);
    }
    m_videoEncoder = CEncoders::CreateVideoEncoder(m_video);
    if (m_video.outputWidth != description.width || m_video.outputHeight != description.height) {
        m_displayWidth = static_cast<Fixed>(m_video.outputWidth) << 16;
        m_displayHeight = static_cast<Fixed>(m_video.outputHeight) << 16;
    } else if (m_displayWidth == 0 || m_displayHeight == 0) {
        m_displayWidth = static_cast<Fixed>(description.width) << 16;
        m_displayHeight = static_cast<Fixed>(description.height) << 16;
    }
    return m_videoEncoder != nullptr;
}

void CExportTrack::PlaceVideo(const MovieExportGetDataParams& params)
{
    if (params.desc == nullptr || HandleSize(reinterpret_cast<Handle>(params.desc)) < static_cast<int32_t>(sizeof(ImageDescription)))
        return;
    ImageDescription description;
    std::memcpy(&description, *params.desc, sizeof description);
    const int32_t frames = params.actualSampleCount > 0 ? params.actualSampleCount : 1;
    if (description.cType != k32BGRAPixelFormat || description.width <= 0 || description.height <= 0 ||
        params.dataPtr == nullptr || params.dataSize <= 0)
        return;
    const uint64_t frameBytes = static_cast<uint64_t>(params.dataSize) / static_cast<uint64_t>(frames);
    const uint64_t rowBytes = frameBytes / static_cast<uint64_t>(description.height);
    if (rowBytes < 4ull * static_cast<uint64_t>(description.width))
        return;
    int64_t duration = ToMedia(params.durationPerSample);
    if (m_videoEncoder == nullptr && !StartVideo(description, duration)) {
        Fail(paramErr);
        return;
    }
    // A frame of another size than the track's first cannot join it.
    if (description.width != m_video.width || description.height != m_video.height)
        return;

    int64_t at = ToMedia(params.actualTime);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(params.dataPtr);
    for (int32_t i = 0; i < frames; ++i, at += duration) {
        if (m_table.SampleCount() == 0) {
            m_emptyEdit = at > 0 ? static_cast<uint64_t>(at) : 0;
        } else {
            int64_t lastStart = static_cast<int64_t>(m_emptyEdit + m_table.Duration() - m_table.LastDuration());
            int64_t lasting = at - lastStart;
            m_table.SetLastDuration(static_cast<uint32_t>(lasting < 1 ? 1 : (lasting > INT32_MAX ? INT32_MAX : lasting)));
        }
        m_commitDuration = static_cast<uint32_t>(duration < 1 ? 1 : (duration > INT32_MAX ? INT32_MAX : duration));
        m_commitStart = m_emptyEdit + m_table.Duration();
        bool encoded = m_videoEncoder->EncodeFrame(data + frameBytes * static_cast<uint64_t>(i),
                                                   static_cast<int32_t>(rowBytes), *this);
        m_bytes.Truncate(m_committed);
        if (!encoded) {
            Fail(memFullErr);
            return;
        }
    }
}

bool CExportTrack::StartSound(const SoundDescription& description)
{
    m_audio.channels = description.numChannels;
    m_audio.sampleSize = description.sampleSize;
    m_audio.sampleRate = static_cast<int32_t>(description.sampleRate >> 16);
    // A description's 16.16 rate cannot hold 65536 Hz and more, the track's time scale
    // can: where the description holds the time scale cut short, the time scale is it.
    const bool cutShort = m_source.timeScale > 0xFFFF && (m_source.timeScale & 0xFFFF) == m_audio.sampleRate;
    if (m_audio.sampleRate <= 0 || cutShort)
        m_audio.sampleRate = m_source.timeScale;
    m_feedScale = m_audio.sampleRate;
    m_soundBigEndian = description.dataFormat == k16BitBigEndianFormat;
    m_audioEncoder = CEncoders::CreateAudioEncoder(m_audio);
    if (m_audioEncoder == nullptr)
        return false;
    m_mediaScale = m_audioEncoder->MediaTimeScale();
    return true;
}

void CExportTrack::PlaceSound(const MovieExportGetDataParams& params)
{
    if (params.desc == nullptr || HandleSize(reinterpret_cast<Handle>(params.desc)) < static_cast<int32_t>(sizeof(SoundDescription)))
        return;
    SoundDescription description;
    std::memcpy(&description, *params.desc, sizeof description);
    bool pcm = description.dataFormat == k16BitLittleEndianFormat || description.dataFormat == k16BitBigEndianFormat;
    bool sizeKnown = description.sampleSize == 8 || description.sampleSize == 16 || description.sampleSize == 24 ||
                     description.sampleSize == 32;
    if (!pcm || !sizeKnown || description.numChannels <= 0 || params.dataPtr == nullptr || params.dataSize <= 0)
        return;
    if (m_audioEncoder == nullptr && !StartSound(description)) {
        Fail(paramErr);
        return;
    }
    // Audio of another shape than the track's first cannot join it.
    if (description.numChannels != m_audio.channels || description.sampleSize != m_audio.sampleSize ||
        (description.dataFormat == k16BitBigEndianFormat) != m_soundBigEndian)
        return;

    const uint32_t frameBytes = static_cast<uint32_t>(m_audio.channels) * static_cast<uint32_t>(m_audio.sampleSize) / 8;
    uint64_t frames = static_cast<uint64_t>(params.dataSize) / frameBytes;
    if (params.actualSampleCount > 0 && static_cast<uint64_t>(params.actualSampleCount) < frames)
        frames = static_cast<uint64_t>(params.actualSampleCount);
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(params.dataPtr);

    int64_t at = ToFeed(params.actualTime);
    if (m_soundFed == 0) {
        m_soundStart = at > 0 ? static_cast<uint64_t>(at) : 0;
        m_emptyEdit =
            static_cast<uint64_t>(Rescale(static_cast<int64_t>(m_soundStart), m_mediaScale, m_feedScale));
    }
    int64_t end = static_cast<int64_t>(SoundEnd());
    if (at > end && !FeedSilence(static_cast<uint64_t>(at - end))) {
        Fail(memFullErr);
        return;
    }
    if (at < end) {
        uint64_t overlap = static_cast<uint64_t>(end - at);
        if (overlap >= frames)
            return;
        samples += overlap * frameBytes;
        frames -= overlap;
    }
    if (!FeedSound(samples, static_cast<uint32_t>(frames)))
        Fail(memFullErr);
}

// The encoders take little-endian PCM; big-endian sources are turned first.
bool CExportTrack::FeedSound(const uint8_t* pcm, uint32_t frames)
{
    const uint32_t sampleBytes = static_cast<uint32_t>(m_audio.sampleSize) / 8;
    const size_t size = static_cast<size_t>(frames) * sampleBytes * static_cast<uint32_t>(m_audio.channels);
    if (m_soundBigEndian && sampleBytes > 1) {
        m_scratch.Clear();
        uint8_t* turned = m_scratch.Extend(size);
        if (turned == nullptr)
            return false;
        for (size_t at = 0; at < size; at += sampleBytes) {
            for (uint32_t b = 0; b < sampleBytes; ++b)
                turned[at + b] = pcm[at + sampleBytes - 1 - b];
        }
        pcm = turned;
    }
    m_commitStart = m_emptyEdit + m_table.Duration();
    bool encoded = m_audioEncoder->Encode(pcm, frames, *this);
    m_bytes.Truncate(m_committed);
    m_soundFed += frames;
    return encoded;
}

bool CExportTrack::FeedSilence(uint64_t frames)
{
    const size_t frameBytes = static_cast<size_t>(m_audio.sampleSize) / 8 * static_cast<uint32_t>(m_audio.channels);
    const uint32_t piece = frames < kSilenceFrames ? static_cast<uint32_t>(frames) : kSilenceFrames;
    CGrowArray<uint8_t> silence;
    uint8_t* zeros = silence.Extend(piece * frameBytes);
    if (zeros == nullptr)
        return false;
    std::memset(zeros, 0, piece * frameBytes);
    bool turnBack = m_soundBigEndian;
    m_soundBigEndian = false;
    bool fed = true;
    while (fed && frames > 0) {
        uint32_t now = frames < piece ? static_cast<uint32_t>(frames) : piece;
        fed = FeedSound(zeros, now);
        frames -= now;
    }
    m_soundBigEndian = turnBack;
    return fed;
}

void CExportTrack::Finish()
{
    if (m_audioEncoder != nullptr) {
        m_commitStart = m_emptyEdit + m_table.Duration();
        if (!m_audioEncoder->Flush(*this))
            Fail(memFullErr);
        m_bytes.Truncate(m_committed);
    }
    m_finished = true;
}

uint8_t* CExportTrack::Reserve(uint32_t size)
{
    m_bytes.Truncate(m_committed);
    return m_bytes.Extend(size);
}

bool CExportTrack::Commit(uint32_t size, uint32_t count, uint32_t duration, bool sync)
{
    if (count == 0 || size % count != 0 || m_committed + size > m_bytes.Count())
        return false;
    if (duration == 0)
        duration = m_commitDuration;
    const uint32_t sampleSize = size / count;
    const uint64_t second = static_cast<uint64_t>(m_mediaScale);
    size_t at = m_committed;
    while (count > 0) {
        // A sample that would take the chunk past a second starts the next one; one
        // longer than a second has a chunk of its own.
        if (!m_chunkOpen || (m_chunks.Last().samples > 0 && m_chunks.Last().duration + duration > second)) {
            if (!m_chunks.Append(CPendingChunk{at, at, 0, m_commitStart, 0}))
                return false;
            m_chunkOpen = true;
        }
        CPendingChunk& chunk = m_chunks.Last();
        uint64_t room = (second - chunk.duration) / duration;
        uint32_t take = room < 1 ? 1 : (room < count ? static_cast<uint32_t>(room) : count);
        if (!m_table.AddSamples(sampleSize, take, duration, sync))
            return false;
        chunk.samples += take;
        chunk.duration += static_cast<uint64_t>(take) * duration;
        at += static_cast<size_t>(take) * sampleSize;
        chunk.end = at;
        m_commitStart += static_cast<uint64_t>(take) * duration;
        count -= take;
    }
    m_committed = at;
    return true;
}

bool CExportTrack::WritePendingChunk(size_t index, CMovieFileWriter& file)
{
    const CPendingChunk& chunk = m_chunks[index];
    uint64_t offset;
    return file.WriteChunk(m_bytes.Data() + chunk.begin, chunk.end - chunk.begin, offset) &&
           m_table.AddChunk(offset, chunk.samples);
}

void CExportTrack::DropWritten(size_t count)
{
    if (count >= m_chunks.Count()) {
        m_bytes.Clear();
        m_committed = 0;
        m_chunks.Clear();
        m_chunkOpen = false;
        return;
    }
    // The chunks that stay are the latest, a second's worth at most: moved to the front.
    const size_t from = m_chunks[count].begin;
    std::memmove(m_bytes.Data(), m_bytes.Data() + from, m_committed - from);
    m_bytes.Truncate(m_committed - from);
    m_committed -= from;
    size_t kept = 0;
    for (size_t i = count; i < m_chunks.Count(); ++i, ++kept) {
        m_chunks[kept] = m_chunks[i];
        m_chunks[kept].begin -= from;
        m_chunks[kept].end -= from;
    }
    m_chunks.Truncate(kept);
}

bool CExportTrack::Describe(CMovieTrack& track) const
{
    const ISampleEntry* entry = m_videoEncoder;
    if (entry == nullptr)
        entry = m_audioEncoder;
    if (entry == nullptr || m_table.SampleCount() == 0)
        return false;
    const uint64_t media = m_table.Duration();
    uint64_t start = 0, played = media;
    if (m_audioEncoder != nullptr && m_audioEncoder->PlayedMedia(start, played)) {
        if (start > media)
            start = media;
        if (played > media - start)
            played = media - start;
    }
    track = CMovieTrack{static_cast<uint32_t>(m_source.trackId),
                        m_source.trackType,
                        m_mediaScale,
                        m_emptyEdit,
                        start,
                        played,
                        m_displayWidth,
                        m_displayHeight,
                        &m_table,
                        entry};
    return true;
}
