#include "tools/qt3gp-export/SizeBudget.h"

#include <algorithm>

namespace {

// 'ftyp', the 'free' room, the 'mdat' header, 'moov' and its 'mvhd'.
constexpr double kFileBytes = 256;
// A track's headers and its sample entry (H.264's holds its parameter sets).
constexpr double kTrackBytes = 640;
// A chunk a second at most: its offset and a sample-to-chunk entry.
constexpr double kTrackBytesPerSecond = 16;
// A sample's size; a key frame's entry in the sync table.
constexpr double kSampleBytes = 4;
constexpr double kKeyFrameBytes = 4;
// A stream's share of the media when the other one is there too, before its bounds.
constexpr double kAudioShare = 0.25;

long Clamp(double rate, const SizedStream& stream)
{
    return static_cast<long>(std::min<double>(stream.highest, std::max<double>(stream.lowest, rate)));
}

double TrackBytesPerSecond(const SizedStream& stream)
{
    return stream.present ? kTrackBytesPerSecond + kSampleBytes * stream.samplesPerSecond +
                                kKeyFrameBytes * stream.keyFramesPerSecond
                          : 0.0;
}

}  // namespace

CSizeBudget::CSizeBudget(uint64_t maxBytes, double seconds, const SizedStream& video, const SizedStream& audio,
                         uint64_t otherBytes)
    : m_maxBytes(maxBytes), m_seconds(seconds > 0.0 ? seconds : 0.0), m_video(video), m_audio(audio),
      m_otherBytes(otherBytes)
{
    const double media = kAimed * static_cast<double>(m_maxBytes) - static_cast<double>(Overhead(m_seconds));
    Share(m_seconds > 0.0 && media > 0.0 ? media * 8.0 / m_seconds : 0.0);
}

uint64_t CSizeBudget::Overhead(double seconds) const
{
    const double fixed = kFileBytes + static_cast<double>(m_otherBytes) + (m_video.present ? kTrackBytes : 0.0) +
                         (m_audio.present ? kTrackBytes : 0.0);
    return static_cast<uint64_t>(fixed + seconds * (TrackBytesPerSecond(m_video) + TrackBytesPerSecond(m_audio)) + 0.5);
}

void CSizeBudget::Share(double bitsPerSecond)
{
    m_videoRate = 0;
    m_audioRate = 0;
    if (!m_video.present) {
        m_audioRate = m_audio.present ? Clamp(bitsPerSecond, m_audio) : 0;
        return;
    }
    if (!m_audio.present) {
        m_videoRate = Clamp(bitsPerSecond, m_video);
        return;
    }
    m_audioRate = Clamp(bitsPerSecond * kAudioShare, m_audio);
    m_videoRate = Clamp(bitsPerSecond - m_audioRate, m_video);
    // What the video cannot take, or must have, comes from the audio's side.
    m_audioRate = Clamp(bitsPerSecond - m_videoRate, m_audio);
}

double CSizeBudget::LowestBitsPerSecond() const
{
    return (m_video.present ? m_video.lowest : 0) + (m_audio.present ? m_audio.lowest : 0);
}

bool CSizeBudget::Fits() const
{
    const double media = static_cast<double>(m_maxBytes) - static_cast<double>(Overhead(m_seconds));
    return media > 0.0 && media * 8.0 >= LowestBitsPerSecond() * m_seconds;
}

double CSizeBudget::LongestFitting() const
{
    const double fixed = static_cast<double>(Overhead(0.0));
    const double perSecond = (static_cast<double>(Overhead(1000.0)) - fixed) / 1000.0 + LowestBitsPerSecond() / 8.0;
    const double room = static_cast<double>(m_maxBytes) - fixed;
    return room > 0.0 && perSecond > 0.0 ? room / perSecond : 0.0;
}

// From the last pass in proportion; from the last two along the line through them, where
// the codec's bytes rose with its rate: rate controls step, and rarely in proportion.
double CSizeBudget::RateFor(double videoBytes) const
{
    const PassSizes& last = m_passes.back();
    if (m_passes.size() >= 2) {
        const PassSizes& before = m_passes[m_passes.size() - 2];
        const double rise = static_cast<double>(last.video) - static_cast<double>(before.video);
        const double step = static_cast<double>(last.videoRate - before.videoRate);
        if (step != 0.0 && rise / step > 0.0)
            return last.videoRate + (videoBytes - static_cast<double>(last.video)) * step / rise;
    }
    return last.videoRate * videoBytes / static_cast<double>(last.video);
}

// A video codec that wrote well under its rate codes the source as well as it can: more
// would go unspent. The audio is judged so only alone, AMR's modes being coarse.
bool CSizeBudget::CorrectedSpendsLess(uint64_t videoBytes, uint64_t audioBytes) const
{
    const double bytes = static_cast<double>(m_video.present ? videoBytes : audioBytes);
    const long rate = m_video.present ? m_videoRate : m_audioRate;
    return rate > 0 && bytes * 8.0 < kWellUnder * rate * m_seconds;
}

bool CSizeBudget::AtHighest() const
{
    return (!m_video.present || m_videoRate >= m_video.highest) && (!m_audio.present || m_audioRate >= m_audio.highest);
}

CSizeBudget::EVerdict CSizeBudget::Judge(uint64_t fileBytes, uint64_t videoBytes, uint64_t audioBytes)
{
    m_passes.push_back(PassSizes{fileBytes, videoBytes, audioBytes, m_videoRate, m_audioRate});
    const bool over = fileBytes > m_maxBytes;
    if (!over && (static_cast<double>(fileBytes) >= kLeastFilled * static_cast<double>(m_maxBytes) || AtHighest() ||
                  CorrectedSpendsLess(videoBytes, audioBytes)))
        return kKeep;
    // Video that came out no smaller at a lower rate is at the least its codec writes.
    if (over && m_passes.size() >= 2) {
        const PassSizes& before = m_passes[m_passes.size() - 2];
        if (m_videoRate < before.videoRate && static_cast<double>(videoBytes) >= kNoSmaller * before.video &&
            m_audioRate <= before.audioRate)
            return kCannotFit;
    }
    // The pass's own overhead replaces the estimate: tables, tags and any other track.
    const double media = static_cast<double>(videoBytes + audioBytes);
    const double overhead = static_cast<double>(fileBytes) - media;
    // Once a pass has come out over, the codecs' response is known to be steep there.
    const double aimed = over ? kAimedAfterOver : kAimed;
    const double target = aimed * static_cast<double>(m_maxBytes) - overhead;
    long video = m_videoRate;
    long audio = m_audioRate;
    if (m_video.present && videoBytes > 0) {
        // The audio keeps its rate unless the video's bounds leave it more, or less.
        video = Clamp(RateFor(target - static_cast<double>(audioBytes)), m_video);
        const double videoThen = static_cast<double>(videoBytes) * video / m_videoRate;
        if (m_audio.present && audioBytes > 0 && (video == m_video.lowest || video == m_video.highest))
            audio = Clamp(m_audioRate * (target - videoThen) / static_cast<double>(audioBytes), m_audio);
    } else if (m_audio.present && audioBytes > 0) {
        audio = Clamp(m_audioRate * target / static_cast<double>(audioBytes), m_audio);
    }
    if (video == m_videoRate && audio == m_audioRate)
        return over ? kCannotFit : kKeep;
    m_videoRate = video;
    m_audioRate = audio;
    return kAgain;
}
