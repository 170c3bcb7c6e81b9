#include "qtml/export/SoundPlacement.h"

#include <cstring>
#include <new>

#include "qtml/client/Handles.h"
#include "qtml/codecs/Encoders.h"
#include "qtml/export/ExportThreads.h"

namespace {

// Silence goes to the encoder in pieces of at most this many frames.
constexpr uint32_t kSilenceFrames = 16384;

}  // namespace

CSoundPlacement::CSoundPlacement(const CExportDataSource& source, const CExportSettings& settings,
                                 CTrackTable& table, CPendingChunks& chunks)
    : m_source(source),
      m_settings(settings),
      m_table(table),
      m_chunks(chunks),
      m_mediaScale(source.timeScale),
      m_feedScale(source.timeScale)
{
    // The zeros are filled in later: output rate and channels by AskProperties, the input's shape
    // by Start.
    m_audio = CAudioEncoderConfig{settings.soundFormat, 0, 0, 0, false, 0, 0, settings.bitRate};
}

CSoundPlacement::~CSoundPlacement()
{
    // The worker was built on a reference to the encoder, so it goes first.
    delete m_worker;
    delete m_encoder;
}

// Rate, channels and sample size are asked as the exporter always asks them; PCM keeps
// the source's own, since it converts nothing, and the sample size is the source's for
// every format.
void CSoundPlacement::AskProperties()
{
    OSType format = m_settings.soundFormat;
    // The source's answer counts only if there is an encoder for it; otherwise the format from the
    // settings stays.
    if (m_source.Ask(scSoundCompressionType, &format, sizeof format) == noErr && CEncoders::CanEncodeAudio(format))
        m_audio.format = format;
    UnsignedFixed rate = m_settings.sampleRate;
    // The variable goes in holding the setting, and what it holds after the call is used.
    m_source.Ask(scSoundSampleRateType, &rate, sizeof rate);
    m_audio.outputRate = static_cast<int32_t>(rate >> 16);
    int16_t channels = m_settings.channels;
    m_source.Ask(scSoundChannelCountType, &channels, sizeof channels);
    m_audio.outputChannels = channels > 0 ? channels : 0;
    int16_t sampleSize = m_settings.sampleSize;
    m_source.Ask(scSoundSampleSizeType, &sampleSize, sizeof sampleSize);
    Boolean variable = 0;
    if (m_source.Ask(scSoundVBRCompressionOK, &variable, sizeof variable) == noErr)
        m_audio.variableBitRate = variable != 0;
}

TimeValue CSoundPlacement::NextTime() const
{
    // Converts from input frames to the source's own units: at 44100 Hz with a time scale of 600,
    // frame 44100 is time 600.
    return static_cast<TimeValue>(RescaleTime(static_cast<int64_t>(End()), m_source.timeScale, m_feedScale));
}

double CSoundPlacement::EndSeconds() const
{
    return static_cast<double>(End()) / m_feedScale;
}

bool CSoundPlacement::Start(const SoundDescription& description)
{
    m_audio.channels = description.numChannels;
    m_audio.sampleSize = description.sampleSize;
    m_audio.sampleRate = static_cast<int32_t>(description.sampleRate >> 16);
    // A description's 16.16 rate cannot hold 65536 Hz and more, the track's time scale
    // can: where the description holds the time scale cut short, the time scale is it.
    const bool cutShort = m_source.timeScale > 0xFFFF && (m_source.timeScale & 0xFFFF) == m_audio.sampleRate;
    // For example, 96000 Hz arrives in the description as 96000 - 65536 = 30464, and the time
    // scale restores it.
    if (m_audio.sampleRate <= 0 || cutShort)
        m_audio.sampleRate = m_source.timeScale;
    // From here on positions are counted in input frames.
    m_feedScale = m_audio.sampleRate;
    m_bigEndian = description.dataFormat == k16BitBigEndianFormat;
    // 8-bit samples are signed unless the format is offset binary; Feed flips them.
    m_signedBytes = description.sampleSize == 8 && description.dataFormat != k8BitOffsetBinaryFormat;
    m_encoder = CEncoders::CreateAudioEncoder(m_audio);
    if (m_encoder == nullptr)
        return false;
    m_mediaScale = m_encoder->MediaTimeScale();
    // Must precede the first commit, since chunks are measured in this scale.
    m_chunks.SetMediaTimeScale(m_mediaScale);
    uint64_t played = 0;
    if (!m_encoder->PlayedMedia(m_priming, played))
        m_priming = 0;
    // PCM is only copied: a worker would add copies of its own.
    if (m_audio.format != k16BitLittleEndianFormat && m_audio.format != k16BitBigEndianFormat) {
        m_worker = new (std::nothrow) CAudioEncodeWorker(*m_encoder, CExportThreads::Count() > 1);
        if (m_worker == nullptr)
            return false;
    }
    return true;
}

bool CSoundPlacement::IsPcm(const SoundDescription& description)
{
    const int16_t size = description.sampleSize;
    const bool sizeKnown = size == 8 || size == 16 || size == 24 || size == 32;
    const bool format = description.dataFormat == k16BitLittleEndianFormat ||
                        description.dataFormat == k16BitBigEndianFormat ||
                        (description.dataFormat == k8BitOffsetBinaryFormat && size == 8);
    return format && sizeKnown && description.numChannels > 0;
}

OSErr CSoundPlacement::Place(const MovieExportGetDataParams& params)
{
    if (params.desc == nullptr || HandleSize(reinterpret_cast<Handle>(params.desc)) < static_cast<int32_t>(sizeof(SoundDescription)))
        return LeaveOut();
    SoundDescription description;
    std::memcpy(&description, *params.desc, sizeof description);
    if (!IsPcm(description) || params.dataPtr == nullptr || params.dataSize <= 0)
        return LeaveOut();
    if (m_encoder == nullptr && !Start(description))
        return paramErr;
    // Audio of another shape than the track's first cannot join it.
    if (description.numChannels != m_audio.channels || description.sampleSize != m_audio.sampleSize ||
        (description.dataFormat == k16BitBigEndianFormat) != m_bigEndian ||
        (description.dataFormat != k8BitOffsetBinaryFormat && description.sampleSize == 8) != m_signedBytes)
        return LeaveOut();

    const uint32_t frameBytes = static_cast<uint32_t>(m_audio.channels) * static_cast<uint32_t>(m_audio.sampleSize) / 8;
    uint64_t frames = static_cast<uint64_t>(params.dataSize) / frameBytes;
    if (params.actualSampleCount > 0 && static_cast<uint64_t>(params.actualSampleCount) < frames)
        frames = static_cast<uint64_t>(params.actualSampleCount);
    const uint8_t* samples = reinterpret_cast<const uint8_t*>(params.dataPtr);

    int64_t at = ToFeed(params.actualTime);
    if (m_fed == 0) {
        m_start = at > 0 ? static_cast<uint64_t>(at) : 0;
        m_emptyEdit = static_cast<uint64_t>(RescaleTime(static_cast<int64_t>(m_start), m_mediaScale, m_feedScale));
    }
    const int64_t end = static_cast<int64_t>(End());
    const int64_t tolerance = static_cast<int64_t>(m_feedScale) * kToleranceMs / 1000;
    if (m_fed > 0 && at - end <= tolerance && end - at <= tolerance)
        at = end;
    if (at > end && !FeedSilence(static_cast<uint64_t>(at - end)))
        return memFullErr;
    if (at < end) {
        uint64_t overlap = static_cast<uint64_t>(end - at);
        if (overlap >= frames)
            return noErr;
        samples += overlap * frameBytes;
        frames -= overlap;
    }
    return Feed(samples, static_cast<uint32_t>(frames)) ? noErr : memFullErr;
}

// Brings samples into the encoders' form, little-endian or unsigned 8-bit, and hands them on. The
// caller's buffer is never altered; conversion happens in m_scratch.
bool CSoundPlacement::Feed(const uint8_t* pcm, uint32_t frames)
{
    const uint32_t sampleBytes = static_cast<uint32_t>(m_audio.sampleSize) / 8;
    const size_t size = static_cast<size_t>(frames) * sampleBytes * static_cast<uint32_t>(m_audio.channels);
    if ((m_bigEndian && sampleBytes > 1) || m_signedBytes) {
        m_scratch.Clear();
        uint8_t* turned = m_scratch.Extend(size);
        if (turned == nullptr)
            return false;
        if (m_signedBytes) {
            // Flipping the top bit moves signed to offset binary: 0 becomes 0x80 and -128 becomes
            // 0.
            for (size_t at = 0; at < size; ++at)
                turned[at] = static_cast<uint8_t>(pcm[at] ^ 0x80);
        } else {
            for (size_t at = 0; at < size; at += sampleBytes) {
                // Reverses each sample's bytes, so 12 34 56 becomes 56 34 12.
                for (uint32_t b = 0; b < sampleBytes; ++b)
                    turned[at + b] = pcm[at + sampleBytes - 1 - b];
            }
        }
        pcm = turned;
    }
    bool encoded;
    if (m_worker == nullptr) {
        m_chunks.SetNextSample(NextPresentation(), 0);
        encoded = m_encoder->Encode(pcm, frames, m_chunks);
    } else {
        // With the queue full, the oldest piece is committed first to make room.
        encoded = (m_worker->InFlight() < CAudioEncodeWorker::kPiecesAhead || CommitOldestPiece()) &&
                  m_worker->Submit(pcm, frames, size);
    }
    m_fed += frames;
    return encoded;
}

bool CSoundPlacement::CommitOldestPiece()
{
    // The position is taken at commit, not at submission, because only then does the table include
    // all earlier pieces.
    m_chunks.SetNextSample(NextPresentation(), 0);
    return m_worker->CommitOldest(m_chunks);
}

bool CSoundPlacement::FeedSilence(uint64_t frames)
{
    const size_t frameBytes = static_cast<size_t>(m_audio.sampleSize) / 8 * static_cast<uint32_t>(m_audio.channels);
    // One buffer serves all pieces: 40000 frames go out as 16384, 16384 and 7232.
    const uint32_t piece = frames < kSilenceFrames ? static_cast<uint32_t>(frames) : kSilenceFrames;
    CGrowArray<uint8_t> silence;
    uint8_t* zeros = silence.Extend(piece * frameBytes);
    if (zeros == nullptr)
        return false;
    std::memset(zeros, m_audio.sampleSize == 8 ? 0x80 : 0, piece * frameBytes);
    // The silence is in the encoders' own form already.
    const bool bigEndian = m_bigEndian, signedBytes = m_signedBytes;
    // With the flags left on, Feed would turn the 8-bit silence 0x80 into 0. They are restored
    // below even when a feed fails.
    m_bigEndian = m_signedBytes = false;
    bool fed = true;
    while (fed && frames > 0) {
        uint32_t now = frames < piece ? static_cast<uint32_t>(frames) : piece;
        fed = Feed(zeros, now);
        frames -= now;
    }
    m_bigEndian = bigEndian;
    m_signedBytes = signedBytes;
    return fed;
}

// Where the next media sample plays on the track, in media units; before 0 for the
// codec's priming.
int64_t CSoundPlacement::NextPresentation() const
{
    // With no empty edit, an empty table and a priming of 1024, the result is -1024.
    return static_cast<int64_t>(m_emptyEdit + m_table.Duration()) - static_cast<int64_t>(m_priming);
}

OSErr CSoundPlacement::Finish()
{
    if (m_encoder == nullptr)
        return noErr;
    // Pieces still in flight must be committed before the flush, so that the encoder's tail lands
    // after them.
    while (m_worker != nullptr && m_worker->InFlight() > 0) {
        if (!CommitOldestPiece())
            return memFullErr;
    }
    m_chunks.SetNextSample(NextPresentation(), 0);
    return m_encoder->Flush(m_chunks) ? noErr : memFullErr;
}

bool CSoundPlacement::Describe(CMovieTrack& track) const
{
    if (m_encoder == nullptr)
        return false;
    const uint64_t media = m_table.Duration();
    uint64_t start = 0, played = media;
    if (m_encoder->PlayedMedia(start, played)) {
        // start is limited first, so that media - start cannot wrap: with 5000 units of media, a
        // start of 1024 and 6000 played, 3976 remain.
        if (start > media)
            start = media;
        if (played > media - start)
            played = media - start;
    }
    // The description points to the table and the encoder, so this object must outlive its use.
    track = CMovieTrack{static_cast<uint32_t>(m_source.trackId),
                        m_source.trackType,
                        m_mediaScale,
                        m_emptyEdit,
                        start,
                        played,
                        0,
                        0,
                        &m_table,
                        m_encoder};
    return true;
}
