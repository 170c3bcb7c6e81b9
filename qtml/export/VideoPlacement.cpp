#include "qtml/export/VideoPlacement.h"

#include <cmath>
#include <cstring>

#include "qtml/client/Handles.h"
#include "qtml/codecs/Encoders.h"
#include "qtml/export/ExportThreads.h"

CVideoPlacement::CVideoPlacement(const CExportDataSource& source, const CExportSettings& settings,
                                 CTrackTable& table, CPendingChunks& chunks)
    : m_source(source), m_settings(settings), m_table(table), m_chunks(chunks), m_mediaScale(source.timeScale)
{
    m_video = CVideoEncoderConfig{0,
                                  0,
                                  0,
                                  0,
                                  settings.spatial.codecType,
                                  settings.spatial.depth,
                                  settings.spatial.spatialQuality,
                                  settings.temporal.temporalQuality,
                                  0,
                                  settings.temporal.keyFrameRate,
                                  settings.dataRate.dataRate,
                                  source.timeScale};
}

CVideoPlacement::~CVideoPlacement()
{
    // The worker holds a reference to the encoder and may be using it on its thread, so it goes
    // first.
    delete m_worker;
    delete m_encoder;
}

void CVideoPlacement::AskProperties()
{
    Fixed width = 0, height = 0;
    if (m_source.Ask(movieExportWidth, &width, sizeof width) == noErr && width > 0)
        m_displayWidth = width;
    if (m_source.Ask(movieExportHeight, &height, sizeof height) == noErr && height > 0)
        m_displayHeight = height;
    TimeScale scale = 0;
    if (m_source.Ask(movieExportTimeScale, &scale, sizeof scale) == noErr && scale > 0)
        m_mediaScale = scale;
    // The encoder's configuration and the chunks must count in the same units as the track, so
    // both get the scale before any sample is placed.
    m_video.timeScale = m_mediaScale;
    m_chunks.SetMediaTimeScale(m_mediaScale);

    SCSpatialSettings spatial = m_settings.spatial;
    if (m_source.Ask(scSpatialSettingsType, &spatial, sizeof spatial) == noErr) {
        // Codec and depth are taken as a pair or not at all, while the quality below is taken
        // either way.
        if (CEncoders::CanEncodeVideo(spatial.codecType, spatial.depth)) {
            m_video.codecType = spatial.codecType;
            m_video.depth = spatial.depth;
        }
        m_video.spatialQuality = spatial.spatialQuality;
    }
    SCTemporalSettings temporal = m_settings.temporal;
    if (m_source.Ask(scTemporalSettingsType, &temporal, sizeof temporal) == noErr) {
        m_video.temporalQuality = temporal.temporalQuality;
        m_video.frameRate = temporal.frameRate;
        m_video.keyFrameRate = temporal.keyFrameRate;
    }
    SCDataRateSettings dataRate = m_settings.dataRate;
    // A source's 0 is no rate of its own: the exporter's setting stays.
    if (m_source.Ask(scDataRateSettingsType, &dataRate, sizeof dataRate) == noErr && dataRate.dataRate > 0)
        m_video.dataRate = dataRate.dataRate;
}

TimeValue CVideoPlacement::NextTime() const
{
    // With a media scale of 30000 and a source scale of 600, an end of 3003 gives 60.06, so the
    // source is asked for time 60.
    return static_cast<TimeValue>(RescaleTime(static_cast<int64_t>(End()), m_source.timeScale, m_mediaScale));
}

double CVideoPlacement::EndSeconds() const
{
    return static_cast<double>(End()) / m_mediaScale;
}

// The output frame period in media units; a whole number where the rate's 16.16
// rounding is all that keeps it from one (15000/1001 in 90000ths: 6006), so that every
// frame lasts the same.
double CVideoPlacement::GridPeriod(TimeScale scale, Fixed rate)
{
    const double period = 65536.0 * scale / rate;
    const double whole = std::round(period);
    return std::fabs(period - whole) < period * 1e-5 ? whole : period;
}

// Without a frame rate from the source, the first frame's duration gives one. A codec
// that writes fewer frames a second than the source has drops the rest. Frames scaled
// to another size are shown at that size.
bool CVideoPlacement::Start(const ImageDescription& description, VideoFrameFormat format, int64_t frameDuration)
{
    m_video.width = description.width;
    m_video.height = description.height;
    m_video.frameFormat = format;
    CEncoders::OutputFrameSize(m_video.codecType, description.width, description.height, m_settings.frameWidth,
                               m_settings.frameHeight, m_video.outputWidth, m_video.outputHeight);
    if (m_video.depth == 0)
        m_video.depth = 32;
    if (m_video.frameRate <= 0 && frameDuration > 0) {
        double rate = 65536.0 * m_mediaScale / static_cast<double>(frameDuration);
        m_video.frameRate = static_cast<Fixed>(rate < INT32_MAX ? rate + 0.5 : INT32_MAX);
    }
    const Fixed output = CEncoders::OutputFrameRate(m_video.codecType, m_video.frameRate, m_settings.temporal.frameRate);
    m_keptRate = output != m_video.frameRate ? output / 65536.0 : 0.0;
    if (m_keptRate > 0.0)
        m_gridPeriod = GridPeriod(m_mediaScale, output);
    m_video.frameRate = output;
    m_encoder = CEncoders::CreateVideoEncoder(m_video);
    // Uncompressed frames are only copied: a worker would add copies of its own.
    if (m_encoder != nullptr && m_video.codecType != kRawCodecType) {
        m_worker = new (std::nothrow) CVideoEncodeWorker(*m_encoder, CExportThreads::Count() > 1);
        if (m_worker == nullptr)
            return false;
    }
    if (m_encoder == nullptr)
        return false;
    // Coded pixels that are not square widen the picture shown to the source's shape.
    uint32_t horizontal = 1, vertical = 1;
    m_encoder->PixelAspect(horizontal, vertical);
    if (m_video.outputWidth != description.width || m_video.outputHeight != description.height ||
        horizontal != vertical) {
        m_displayWidth = static_cast<Fixed>((static_cast<int64_t>(m_video.outputWidth) << 16) * horizontal / vertical);
        m_displayHeight = static_cast<Fixed>(m_video.outputHeight) << 16;
    } else if (m_displayWidth == 0 || m_displayHeight == 0) {
        m_displayWidth = static_cast<Fixed>(description.width) << 16;
        m_displayHeight = static_cast<Fixed>(description.height) << 16;
    }
    return true;
}

OSErr CVideoPlacement::Place(const MovieExportGetDataParams& params)
{
    if (params.desc == nullptr || HandleSize(reinterpret_cast<Handle>(params.desc)) < static_cast<int32_t>(sizeof(ImageDescription)))
        return LeaveOut();
    ImageDescription description;
    std::memcpy(&description, *params.desc, sizeof description);
    const int32_t frames = params.actualSampleCount > 0 ? params.actualSampleCount : 1;
    VideoFrameFormat format;
    if (!VideoFrameFormatOf(description.cType, format) || description.width <= 0 || description.height <= 0 ||
        params.dataPtr == nullptr || params.dataSize <= 0)
        return LeaveOut();
    const uint64_t frameBytes = static_cast<uint64_t>(params.dataSize) / static_cast<uint64_t>(frames);
    const uint8_t* data = reinterpret_cast<const uint8_t*>(params.dataPtr);
    CVideoFrame frame;
    if (!LayOutVideoFrame(format, description.width, description.height, data, frameBytes, frame))
        return LeaveOut();
    int64_t duration = ToMedia(params.durationPerSample);
    if (m_encoder == nullptr && !Start(description, format, duration))
        return paramErr;
    // A frame of another size or layout than the track's first cannot join it.
    if (description.width != m_video.width || description.height != m_video.height || format != m_video.frameFormat)
        return LeaveOut();

    int64_t at = ToMedia(params.actualTime);
    for (int32_t i = 0; i < frames; ++i, at += duration) {
        int64_t placed = at;
        int64_t lasting = duration;
        if (m_keptRate > 0.0 && !OnGrid(at, duration, placed, lasting))
            continue;
        if (!HasLast())
            m_emptyEdit = placed > 0 ? static_cast<uint64_t>(placed) : 0;
        else
            RetimeLast(placed - LastStart());
        if (i > 0)
            LayOutVideoFrame(format, description.width, description.height, data + frameBytes * static_cast<uint64_t>(i),
                             frameBytes, frame);
        const uint32_t held = static_cast<uint32_t>(lasting < 1 ? 1 : (lasting > INT32_MAX ? INT32_MAX : lasting));
        if (m_worker == nullptr) {
            m_chunks.SetNextSample(End(), held);
            if (!m_encoder->EncodeFrame(frame, m_chunks))
                return memFullErr;
            continue;
        }
        if (m_heldCount == CVideoEncodeWorker::kFramesAhead) {
            OSErr committed = CommitOldest();
            if (committed != noErr)
                return committed;
        }
        const uint64_t start = End();
        if (!m_worker->Submit(frame))
            return memFullErr;
        ++m_heldCount;
        Newest() = CHeldFrame{start, held};
    }
    return noErr;
}

OSErr CVideoPlacement::Finish()
{
    while (m_heldCount > 0) {
        OSErr committed = CommitOldest();
        if (committed != noErr)
            return committed;
    }
    return noErr;
}

uint64_t CVideoPlacement::End() const
{
    // Held frames are not in the table yet, so the timeline ends with the newest of them; once
    // none is held, the table is up to date.
    if (m_heldCount > 0)
        return Newest().start + Newest().duration;
    return m_emptyEdit + m_table.Duration();
}

int64_t CVideoPlacement::LastStart() const
{
    if (m_heldCount > 0)
        return static_cast<int64_t>(Newest().start);
    return static_cast<int64_t>(End() - m_table.LastDuration());
}

void CVideoPlacement::RetimeLast(int64_t lasting)
{
    if (m_heldCount == 0) {
        Retime(lasting);
        return;
    }
    Newest().duration = static_cast<uint32_t>(lasting < 1 ? 1 : (lasting > INT32_MAX ? INT32_MAX : lasting));
}

// The oldest frame held has its final duration. One the encoder dropped leaves the
// sample before it lasting over it, or the track starting after it.
OSErr CVideoPlacement::CommitOldest()
{
    // The entry is copied and taken off the ring together with the worker's oldest frame; if the
    // two fell out of step, samples would get the times of other frames.
    const CHeldFrame held = m_held[m_heldFirst];
    m_heldFirst = (m_heldFirst + 1) % CVideoEncodeWorker::kFramesAhead;
    --m_heldCount;
    m_chunks.SetNextSample(static_cast<int64_t>(held.start), held.duration);
    bool committed = false;
    if (!m_worker->CommitOldest(m_chunks, committed))
        return memFullErr;
    if (committed)
        return noErr;
    // Nothing is committed yet, so the empty edit grows over the dropped frame: one held from 0
    // for 20 units moves the track's start to 20.
    if (m_table.SampleCount() == 0) {
        m_emptyEdit = held.start + held.duration;
        return noErr;
    }
    // LastStart() would answer from frames still held, so the start comes from the table. A last
    // sample at 40 and a dropped frame from 60 to 80 make that sample last 80 - 40 = 40.
    const uint64_t lastStart = m_emptyEdit + m_table.Duration() - m_table.LastDuration();
    Retime(static_cast<int64_t>(held.start + held.duration - lastStart));
    return noErr;
}

// The track's table and its pending chunks both learn how long the last frame lasts.
void CVideoPlacement::Retime(int64_t lasting)
{
    // At least 1 unit, so that each sample moves the timeline on, and at most INT32_MAX, so that
    // the cast cannot wrap.
    const uint32_t duration = static_cast<uint32_t>(lasting < 1 ? 1 : (lasting > INT32_MAX ? INT32_MAX : lasting));
    m_table.SetLastDuration(duration);
    m_chunks.SetLastDuration(duration);
}

// The output times lie on an even grid from the first frame's time; each takes the
// source frame that starts nearest to it, and a frame nearest to none is left out. A
// placed frame lasts one output period until the next one comes, so that the track ends
// one period after its last output time.
bool CVideoPlacement::OnGrid(int64_t at, int64_t duration, int64_t& placed, int64_t& lasting)
{
    if (m_gridCount == 0 && !HasLast())
        m_gridOrigin = at;
    // The frame is nearest to the output times from halfway after the one before it to
    // halfway before the one after it, which comes when this one ends.
    const double nextAt = static_cast<double>(at) + static_cast<double>(duration < 1 ? 1 : duration);
    bool taken = false;
    for (;;) {
        const int64_t output = GridTime(m_gridCount);
        if (static_cast<double>(output) >= (static_cast<double>(at) + nextAt) / 2)
            break;
        const bool nearerBefore = m_hasPreviousSource && output - m_previousSourceAt <= at - output;
        if (!nearerBefore && !taken) {
            placed = output;
            taken = true;
        }
        ++m_gridCount;
    }
    m_previousSourceAt = at;
    m_hasPreviousSource = true;
    if (taken)
        lasting = GridTime(m_gridCount) - placed;
    return taken;
}

int64_t CVideoPlacement::GridTime(int64_t index) const
{
    return m_gridOrigin + static_cast<int64_t>(std::llround(static_cast<double>(index) * m_gridPeriod));
}

bool CVideoPlacement::Describe(CMovieTrack& track) const
{
    if (m_encoder == nullptr)
        return false;
    const uint64_t media = m_table.Duration();
    // The table and encoder are lent by pointer, so the description must not be used after this
    // placement is destroyed. The media duration leaves out the empty edit and any frame still
    // held.
    track = CMovieTrack{static_cast<uint32_t>(m_source.trackId),
                        m_source.trackType,
                        m_mediaScale,
                        m_emptyEdit,
                        0,
                        media,
                        m_displayWidth,
                        m_displayHeight,
                        &m_table,
                        m_encoder};
    return true;
}
