#include "tools/qt3gp-export/TimedTextTrack.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kUnity = 0x00010000;
constexpr uint16_t kUndeterminedLanguage = 0x55C4;  // 'und', packed
constexpr uint32_t kTrackEnabledInMovie = 0x000003;
// What readers take for the default style, so that they show the text as it is, with
// nothing of their own added.
const char kFontName[] = "Arial";
constexpr uint8_t kFontSize = 16;
constexpr uint16_t kFontId = 1;

// Big-endian boxes into a byte vector; End fills in the size Begin left open.
class CBoxBytes {
public:
    explicit CBoxBytes(std::vector<uint8_t>& out) : m_out(out) {}
    size_t Begin(const char* type)
    {
        const size_t mark = m_out.size();
        U32(0);
        Bytes(type, 4);
        return mark;
    }
    size_t BeginFull(const char* type, uint8_t version, uint32_t flags)
    {
        const size_t mark = Begin(type);
        U32(static_cast<uint32_t>(version) << 24 | flags);
        return mark;
    }
    void End(size_t mark)
    {
        const uint32_t size = static_cast<uint32_t>(m_out.size() - mark);
        for (int i = 0; i < 4; ++i)
            m_out[mark + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
    }
    void U8(uint8_t value) { m_out.push_back(value); }
    void U16(uint16_t value)
    {
        U8(static_cast<uint8_t>(value >> 8));
        U8(static_cast<uint8_t>(value));
    }
    void U32(uint32_t value)
    {
        U16(static_cast<uint16_t>(value >> 16));
        U16(static_cast<uint16_t>(value));
    }
    void U64(uint64_t value)
    {
        U32(static_cast<uint32_t>(value >> 32));
        U32(static_cast<uint32_t>(value));
    }
    // 64 bits in a version 1 box, 32 in version 0.
    void Time(bool version1, uint64_t value)
    {
        if (version1)
            U64(value);
        else
            U32(static_cast<uint32_t>(value));
    }
    void Bytes(const void* bytes, size_t size)
    {
        const auto* from = static_cast<const uint8_t*>(bytes);
        m_out.insert(m_out.end(), from, from + size);
    }
    void Zeros(size_t count) { m_out.insert(m_out.end(), count, 0); }

private:
    std::vector<uint8_t>& m_out;
};

void WriteMatrix(CBoxBytes& box)
{
    for (uint32_t value : {kUnity, 0u, 0u, 0u, kUnity, 0u, 0u, 0u, 0x40000000u})
        box.U32(value);
}

void WriteSampleEntry(CBoxBytes& box, uint32_t width, uint32_t height)
{
    // Three lines, or a fifth of a large picture.
    const uint32_t band = std::min(height, std::max<uint32_t>(3 * kFontSize, height / 5));
    size_t entry = box.Begin("tx3g");
    box.Zeros(6);
    box.U16(1);  // data reference
    box.U32(0);  // display flags: no scrolling, no karaoke
    box.U8(1);     // centred
    box.U8(0xFF);  // at the bottom (-1)
    box.U32(0);    // background: transparent
    box.U16(static_cast<uint16_t>(height - band));  // text box: top, left, bottom, right
    box.U16(0);
    box.U16(static_cast<uint16_t>(height));
    box.U16(static_cast<uint16_t>(width));
    box.U16(0);  // style record: all characters
    box.U16(0);
    box.U16(kFontId);
    box.U8(0);  // plain
    box.U8(kFontSize);
    box.U32(0xFFFFFFFF);  // white, opaque
    size_t fonts = box.Begin("ftab");
    box.U16(1);
    box.U16(kFontId);
    box.U8(static_cast<uint8_t>(sizeof kFontName - 1));
    box.Bytes(kFontName, sizeof kFontName - 1);
    box.End(fonts);
    box.End(entry);
}

}  // namespace

CTimedTextTrack::CTimedTextTrack(const std::vector<SubtitleCue>& cues)
{
    uint32_t at = 0;
    for (const SubtitleCue& cue : cues) {
        if (cue.start > at)
            AddSample(nullptr, 0, cue.start - at);
        AddSample(cue.text.data(), static_cast<uint32_t>(cue.text.size()), cue.end - cue.start);
        at = cue.end;
    }
    // Readers stretch a last sample to the end of the movie: an empty one of no time
    // ends the last cue where it ends.
    AddSample(nullptr, 0, 0);
    m_duration = at;
}

void CTimedTextTrack::AddSample(const char* text, uint32_t length, uint32_t duration)
{
    m_samples.push_back(static_cast<uint8_t>(length >> 8));
    m_samples.push_back(static_cast<uint8_t>(length));
    if (length > 0)
        m_samples.insert(m_samples.end(), text, text + length);
    m_sizes.push_back(2 + length);
    m_durations.push_back(duration);
}

uint64_t CTimedTextTrack::MovieDuration(uint32_t movieTimeScale) const
{
    return (static_cast<uint64_t>(m_duration) * movieTimeScale + kTimeScale / 2) / kTimeScale;
}

std::vector<uint8_t> CTimedTextTrack::TrackBox(const Placement& placement) const
{
    std::vector<uint8_t> out;
    CBoxBytes box(out);
    const uint64_t duration = MovieDuration(placement.movieTimeScale);
    const bool v1 = duration > UINT32_MAX || placement.modified > UINT32_MAX;
    size_t trak = box.Begin("trak");
    size_t header = box.BeginFull("tkhd", v1 ? 1 : 0, kTrackEnabledInMovie);
    box.Time(v1, placement.created);
    box.Time(v1, placement.modified);
    box.U32(placement.trackId);
    box.U32(0);
    box.Time(v1, duration);
    box.Zeros(8);
    box.U16(0xFFFF);  // layer -1: in front of the picture
    box.U16(0);       // alternate group
    box.U16(0);       // volume
    box.U16(0);
    WriteMatrix(box);
    box.U32(placement.width << 16);
    box.U32(placement.height << 16);
    box.End(header);

    size_t mdia = box.Begin("mdia");
    const bool mediaV1 = placement.modified > UINT32_MAX;
    header = box.BeginFull("mdhd", mediaV1 ? 1 : 0, 0);
    box.Time(mediaV1, placement.created);
    box.Time(mediaV1, placement.modified);
    box.U32(kTimeScale);
    box.Time(mediaV1, m_duration);
    box.U16(kUndeterminedLanguage);
    box.U16(0);
    box.End(header);
    header = box.BeginFull("hdlr", 0, 0);
    box.U32(0);
    box.Bytes("text", 4);
    box.Zeros(12);
    box.Bytes("SubtitleHandler", 16);
    box.End(header);

    size_t minf = box.Begin("minf");
    box.End(box.BeginFull("nmhd", 0, 0));
    size_t dinf = box.Begin("dinf");
    size_t dref = box.BeginFull("dref", 0, 0);
    box.U32(1);
    box.End(box.BeginFull("url ", 0, 1));  // the text is in this file
    box.End(dref);
    box.End(dinf);

    size_t stbl = box.Begin("stbl");
    header = box.BeginFull("stsd", 0, 0);
    box.U32(1);
    WriteSampleEntry(box, placement.width, placement.height);
    box.End(header);
    header = box.BeginFull("stts", 0, 0);
    size_t runs = out.size();
    box.U32(0);
    uint32_t runCount = 0;
    for (size_t i = 0; i < m_durations.size();) {
        size_t same = i + 1;
        while (same < m_durations.size() && m_durations[same] == m_durations[i])
            ++same;
        box.U32(static_cast<uint32_t>(same - i));
        box.U32(m_durations[i]);
        ++runCount;
        i = same;
    }
    for (int i = 0; i < 4; ++i)
        out[runs + i] = static_cast<uint8_t>(runCount >> (24 - 8 * i));
    box.End(header);
    header = box.BeginFull("stsc", 0, 0);
    box.U32(1);
    box.U32(1);
    box.U32(static_cast<uint32_t>(m_sizes.size()));
    box.U32(1);
    box.End(header);
    header = box.BeginFull("stsz", 0, 0);
    box.U32(0);
    box.U32(static_cast<uint32_t>(m_sizes.size()));
    for (uint32_t size : m_sizes)
        box.U32(size);
    box.End(header);
    header = box.BeginFull(placement.largeOffset ? "co64" : "stco", 0, 0);
    box.U32(1);
    if (placement.largeOffset)
        box.U64(placement.chunkOffset);
    else
        box.U32(static_cast<uint32_t>(placement.chunkOffset));
    box.End(header);
    box.End(stbl);
    box.End(minf);
    box.End(mdia);
    box.End(trak);
    return out;
}
