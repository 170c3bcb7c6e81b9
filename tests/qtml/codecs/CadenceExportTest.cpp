// Sources faster than the output rate: the frames kept lie on an even grid of that rate,
// so that the sample table has one duration, the stream's own clock (H.263's temporal
// reference, MPEG-4's fixed VOP rate) agrees with it, and ffprobe, GStreamer and
// mediainfo all read one constant rate.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/qtml/codecs/CodecExportTesting.h"
#include "tests/support/ClientExportSession.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

struct CTimeToSample {
    uint32_t count;
    uint32_t delta;
};

// The first track's 'stts' entries.
std::vector<CTimeToSample> VideoTimeToSample(const std::vector<uint8_t>& file)
{
    std::vector<CTimeToSample> entries;
    const std::vector<CFileBox> tables = BoxesOfType(file, "stts");
    if (tables.empty())
        return entries;
    const size_t at = tables[0].payload + 4;
    const uint32_t count = BigEndian32(file, at);
    for (uint32_t i = 0; i < count && at + 8 + 8 * i <= tables[0].start + tables[0].size; ++i)
        entries.push_back({BigEndian32(file, at + 4 + 8 * i), BigEndian32(file, at + 8 + 8 * i)});
    return entries;
}

class CBitReader {
public:
    CBitReader(const std::string& bytes, size_t bit) : m_bytes(bytes), m_bit(bit) {}
    uint32_t Get(int bits)
    {
        uint32_t value = 0;
        for (int i = 0; i < bits; ++i, ++m_bit) {
            const size_t byte = m_bit / 8;
            const uint32_t b = byte < m_bytes.size() ? (static_cast<uint8_t>(m_bytes[byte]) >> (7 - m_bit % 8)) & 1 : 0;
            value = value << 1 | b;
        }
        return value;
    }

private:
    const std::string& m_bytes;
    size_t m_bit;
};

// Each H.263 picture's time in seconds from the first, as its temporal reference (and the
// extended one of a custom clock) counts it on the clock its header names.
std::vector<double> H263PictureTimes(const std::string& stream)
{
    std::vector<double> times;
    uint32_t previous = 0;
    double ticks = 0;
    for (size_t i = 0; i + 4 < stream.size(); ++i) {
        if (stream[i] != 0 || stream[i + 1] != 0 || (static_cast<uint8_t>(stream[i + 2]) & 0xFC) != 0x80)
            continue;
        CBitReader bits(stream, i * 8 + 22);
        uint32_t reference = bits.Get(8);
        bits.Get(5);
        const uint32_t format = bits.Get(3);
        double clock = 30000.0 / 1001.0;
        int referenceBits = 8;
        if (format == 7) {
            const uint32_t ufep = bits.Get(3);
            uint32_t source = 0;
            uint32_t customClock = 0;
            if (ufep == 1) {
                source = bits.Get(3);
                customClock = bits.Get(1);
                bits.Get(14);
            }
            bits.Get(9);  // MPPTYPE
            bits.Get(1);  // CPM
            if (source == 6) {
                const uint32_t aspect = bits.Get(4);
                bits.Get(19);
                if (aspect == 15)
                    bits.Get(16);
            }
            if (customClock) {
                const uint32_t conversion = bits.Get(1);
                const uint32_t divisor = bits.Get(7);
                clock = 1800000.0 / ((1000.0 + conversion) * divisor);
                reference |= bits.Get(2) << 8;
                referenceBits = 10;
            }
        }
        const uint32_t wrap = 1u << referenceBits;
        if (!times.empty())
            ticks += (reference + wrap - previous) % wrap;
        previous = reference;
        times.push_back(ticks / clock);
        i += 3;
    }
    return times;
}

// The fixed VOP rate of the first video object layer of an MPEG-4 Visual stream, as
// "resolution/increment" in lowest terms; "none" without one.
std::string Mpeg4FixedVopRate(const std::string& stream)
{
    const size_t at = stream.find(std::string("\0\0\1\x20", 4));
    if (at == std::string::npos)
        return "none";
    CBitReader bits(stream, (at + 4) * 8);
    bits.Get(1 + 8);  // random accessible, object type
    if (bits.Get(1))  // object layer identifier: verid, priority
        bits.Get(4 + 3);
    if (bits.Get(4) == 15)  // extended pixel aspect
        bits.Get(16);
    if (bits.Get(1)) {  // control parameters
        bits.Get(2 + 1);
        if (bits.Get(1))
            bits.Get(79);  // VBV parameters, markers included
    }
    bits.Get(2 + 1);  // shape, marker
    const uint32_t resolution = bits.Get(16);
    bits.Get(1);
    if (!bits.Get(1) || resolution == 0)
        return "none";
    int incrementBits = 1;
    while ((resolution - 1) >> incrementBits != 0)
        ++incrementBits;
    const uint32_t increment = bits.Get(incrementBits);
    uint32_t a = resolution, b = increment;
    while (b != 0) {
        const uint32_t t = a % b;
        a = b;
        b = t;
    }
    return a == 0 ? "none" : std::to_string(resolution / a) + "/" + std::to_string(increment / a);
}

// The video stream as it is stored, elementary.
std::string ElementaryVideo(const std::string& path, const std::string& format)
{
    return RunCommand("ffmpeg -v error -i " + ShellQuoted(path) + " -map 0:v -c copy -f " + format + " -").output;
}

std::string Trimmed(std::string text)
{
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

// GStreamer's framerate of the first video stream, as "15/1".
std::string DiscoveredFrameRate(const std::string& path)
{
    const std::string report = RunCommand("gst-discoverer-1.0 -v " + ShellQuoted(path), true).output;
    const std::string key = "framerate=(fraction)";
    const size_t at = report.find(key);
    if (at == std::string::npos)
        return "none";
    const size_t end = report.find_first_of(",;\n ", at + key.size());
    return report.substr(at + key.size(), end - at - key.size());
}

struct CCadenceCase {
    OSType codec;
    const char* name;
    TimeValue sourceFrame;  // in 90000ths
    const char* rate;       // what every reader must say
    uint32_t delta;         // the one sample duration, in 90000ths
};

}  // namespace

// 25, 30000/1001, 24 and 50 frames a second at the default 15: H.263 at its standard
// clock's 15000/1001, the others at 15 exactly.
TEST(CodecCadence, FasterSourcesKeepOneFrameDurationThatTheStreamClockAndEveryReaderAgreeWith)
{
    const CCadenceCase cases[] = {
        {FourCC("h263"), "h263", 3600, "15000/1001", 6006}, {FourCC("h263"), "h263", 3003, "15000/1001", 6006},
        {FourCC("h263"), "h263", 3750, "15000/1001", 6006}, {FourCC("h263"), "h263", 1800, "15000/1001", 6006},
        {FourCC("mp4v"), "mpeg4", 3600, "15/1", 6000},      {FourCC("mp4v"), "mpeg4", 3003, "15/1", 6000},
        {FourCC("mp4v"), "mpeg4", 3750, "15/1", 6000},      {FourCC("mp4v"), "mpeg4", 1800, "15/1", 6000},
        {FourCC("avc1"), "h264", 3600, "15/1", 6000},       {FourCC("avc1"), "h264", 3003, "15/1", 6000},
        {FourCC("avc1"), "h264", 3750, "15/1", 6000},       {FourCC("avc1"), "h264", 1800, "15/1", 6000},
    };
    for (const CCadenceCase& c : cases) {
        const std::string label = std::string(c.name) + " from 90000/" + std::to_string(c.sourceFrame);
        SCOPED_TRACE(label);
        COutputFile file("cadence-" + std::string(c.name) + "-" + std::to_string(c.sourceFrame) + ".3gp");
        CClientExportSession session;
        CTestSettings settings = ExporterDefaults();
        settings.codec = c.codec;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        const int frames = static_cast<int>(4 * 90000 / c.sourceFrame);
        CTestVideoSource video(176, 144, 90000, Frames(frames, c.sourceFrame), 1);
        Paint(video);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        const std::vector<CTimeToSample> stts = VideoTimeToSample(ReadWholeFile(file.path));
        ASSERT_EQ(stts.size(), 1u);
        EXPECT_EQ(stts[0].delta, c.delta);
        EXPECT_NEAR(stts[0].count, 4.0 * 90000 / c.delta, 1.0);

        std::vector<CFields> streams = ProbeStreams(file.path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["r_frame_rate"], c.rate);
        EXPECT_EQ(streams[0]["avg_frame_rate"], c.rate);
        EXPECT_EQ(DiscoveredFrameRate(file.path), c.rate);
        EXPECT_EQ(Trimmed(RunCommand("mediainfo --Inform='Video;%FrameRate_Mode%' " + ShellQuoted(file.path)).output),
                  "CFR");

        if (std::string(c.name) == "h263") {
            const std::vector<double> times = H263PictureTimes(ElementaryVideo(file.path, "h263"));
            ASSERT_EQ(times.size(), stts[0].count);
            for (size_t i = 0; i < times.size(); ++i)
                ASSERT_NEAR(times[i], i * c.delta / 90000.0, 0.0005) << "picture " << i;
        } else if (std::string(c.name) == "mpeg4") {
            EXPECT_EQ(Mpeg4FixedVopRate(ReadWholeText(file.path)), c.rate);
        }
    }
}
