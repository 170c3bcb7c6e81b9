// The host's AVI reader in Wine's filter graph, beside Wine's own file source and AVI
// splitter on the same ffmpeg-made files (media-in/): the same media types, bytes and
// times reach a recording renderer either way.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/platform/directshow/RecordingSink.h"
#include "tests/platform/directshow/TestGraph.h"
#include "tests/support/ComEnvironment.h"
#include "tools/qt3gp-export/AviSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// Bounds the wait for the end of a run, so a stalled graph fails its test and does not hang the
// program.
constexpr DWORD kCompletionLimitMs = 30000;
// REFERENCE_TIME counts in units of 100 ns, which makes ten million of them a second.
constexpr REFERENCE_TIME kSecond = 10000000;

// The path is taken from the current directory, so the tests must run from a folder that sits
// beside media-in. It is made absolute before any filter sees it.
std::string MediaIn(const std::string& name)
{
    char full[MAX_PATH];
    GetFullPathNameA(("..\\media-in\\" + name).c_str(), MAX_PATH, full, nullptr);
    return full;
}

// Turns each byte into one wide character, which is right for ASCII paths.
std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

// What one run gave. The flags say whether the sink's pin 0 (video) and pin 1 (audio) were
// connected; a record means something only where its flag is set and the run completed.
struct Received {
    bool video = false;
    bool audio = false;
    PinRecord videoRecord;
    PinRecord audioRecord;
};

// A source already in the graph, connected into the sink, run until the sink completes.
class CRecordedGraph {
public:
    // The graph is created only once the sink exists. A constructor cannot return a failure, so
    // callers look for a null Sink() before they go on.
    CRecordedGraph()
    {
        SinkOptions options;
        if (CRecordingSink::Create(options, &m_sink) == S_OK && m_graph.Create())
            m_graph.Add(m_sink, L"Recording Sink");
    }
    ~CRecordedGraph()
    {
        // Stopping comes first, so the filters are no longer streaming when this object's
        // reference to the sink goes. The graph itself is destroyed after this body.
        if (m_graph.control)
            m_graph.control->Stop();
        if (m_sink != nullptr)
            m_sink->Release();
    }
    // The destructor releases the sink once for each object, so a copy would release the same
    // reference twice.
    CRecordedGraph(const CRecordedGraph&) = delete;
    CRecordedGraph& operator=(const CRecordedGraph&) = delete;

    CTestGraph& Graph() { return m_graph; }
    CRecordingSink* Sink() const { return m_sink; }

    // Call it after the connections are made. It returns false when neither pin is connected, the
    // graph does not start or the limit passes, and the records are then left unfilled.
    bool RunToCompletion(Received& received)
    {
        CComRef<IPin> peer;
        // ConnectedTo answers S_OK only for a pin that has a peer, so the flag follows from the
        // connection actually made and not from what the file was expected to hold.
        received.video = m_sink->InputPin(0)->ConnectedTo(peer.Out()) == S_OK;
        peer.Reset();
        received.audio = m_sink->InputPin(1)->ConnectedTo(peer.Out()) == S_OK;
        // Run must answer exactly S_OK; S_FALSE, which means the graph is not yet running, counts
        // as a failure too.
        if ((!received.video && !received.audio) || m_graph.control->Run() != S_OK ||
            !m_graph.WaitFor(EC_COMPLETE, kCompletionLimitMs))
            return false;
        // Read only after EC_COMPLETE, so that the records hold whole streams.
        received.videoRecord = m_sink->Pin(0)->Record();
        received.audioRecord = m_sink->Pin(1)->Record();
        return true;
    }

private:
    CTestGraph m_graph;
    CRecordingSink* m_sink = nullptr;
};

::testing::AssertionResult ThroughOurReader(const std::string& path, Received& received)
{
    CRecordedGraph graph;
    CComRef<IBaseFilter> source;
    std::string refusal;
    if (graph.Sink() == nullptr || CAviSource::Create(path, source.Out(), refusal) != S_OK ||
        graph.Graph().Add(source.Get(), L"AVI Source") != S_OK)
        return ::testing::AssertionFailure() << "no reader for " << path << ": " << refusal;
    for (int pin = 0; pin < 2; ++pin) {
        CComRef<IPin> output = FindPin(source.Get(), pin == 0 ? L"Video Out" : L"Audio Out");
        if (output && graph.Graph().Connect(output.Get(), graph.Sink()->InputPin(pin)) != S_OK)
            return ::testing::AssertionFailure() << "the sink refused a stream of " << path;
    }
    if (!graph.RunToCompletion(received))
        return ::testing::AssertionFailure() << "no completion from " << path;
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult ThroughWinesSplitter(const std::string& path, Received& received)
{
    CRecordedGraph graph;
    CComRef<IBaseFilter> source;
    if (graph.Sink() == nullptr || graph.Graph().graph->AddSourceFilter(Wide(path).c_str(), L"Source", source.Out()) != S_OK)
        return ::testing::AssertionFailure() << "Wine's source refused " << path;
    CComRef<IEnumPins> pins;
    CComRef<IPin> output;
    source->EnumPins(pins.Out());
    if (pins->Next(1, output.Out(), nullptr) != S_OK)
        return ::testing::AssertionFailure() << "Wine's source has no output";
    // The file source's output brings the splitter in and takes one of the sink's pins;
    // the splitter's other stream goes to the other.
    IGraphBuilder* builder = graph.Graph().graph.Get();
    // IGraphBuilder::Connect adds the filters needed between the two pins. Pin 0 is tried first; a
    // file with audio alone is a case for the second try, with pin 1.
    if (FAILED(builder->Connect(output.Get(), graph.Sink()->InputPin(0))) &&
        FAILED(builder->Connect(output.Get(), graph.Sink()->InputPin(1))))
        return ::testing::AssertionFailure() << "Wine's splitter reached neither pin";
    CComRef<IEnumFilters> filters;
    builder->EnumFilters(filters.Out());
    CComRef<IBaseFilter> filter;
    // Looks through the whole graph, because the splitter was added by Connect and no pointer to
    // it is at hand.
    while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
        CComRef<IEnumPins> outputs;
        filter->EnumPins(outputs.Out());
        CComRef<IPin> pin;
        while (outputs->Next(1, pin.Out(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            CComRef<IPin> peer;
            // Picks outputs that have no peer yet. One that neither sink pin takes stays open; the
            // flags compared in the test then show the missing stream.
            if (pin->QueryDirection(&direction) == S_OK && direction == PINDIR_OUTPUT &&
                pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED)
                for (int sinkPin = 0; sinkPin < 2; ++sinkPin)
                    if (builder->Connect(pin.Get(), graph.Sink()->InputPin(sinkPin)) == S_OK)
                        break;
        }
    }
    if (!graph.RunToCompletion(received))
        return ::testing::AssertionFailure() << "no completion from " << path;
    return ::testing::AssertionSuccess();
}

// Valid only when the format block is a VIDEOINFOHEADER; ExpectSameVideo asserts the format type
// of our record before it calls this. The reference points into the record.
const BITMAPINFOHEADER& Bitmap(const PinRecord& record)
{
    return reinterpret_cast<const VIDEOINFOHEADER*>(record.type.pbFormat)->bmiHeader;
}

// The format block must hold a WAVEFORMATEX. The reference points into the record and must not
// outlive it.
const WAVEFORMATEX& Wave(const PinRecord& record)
{
    return *reinterpret_cast<const WAVEFORMATEX*>(record.type.pbFormat);
}

// Joins a stream's samples end to end, so two readers that cut the same audio into blocks of
// different sizes still compare equal.
std::vector<BYTE> Joined(const PinRecord& record)
{
    std::vector<BYTE> bytes;
    for (const ReceivedSample& sample : record.samples)
        bytes.insert(bytes.end(), sample.bytes.begin(), sample.bytes.end());
    return bytes;
}

// A frame's rows top row first: RGB is bottom-up unless the height is negative.
std::vector<BYTE> TopRowFirst(const ReceivedSample& sample, const BITMAPINFOHEADER& bitmap)
{
    // Everything but bottom-up RGB goes through unchanged, including the YUV layouts.
    if (bitmap.biCompression != BI_RGB || bitmap.biHeight < 0)
        return sample.bytes;
    // RGB rows are padded to a multiple of four bytes. Three pixels of 24 bits are 72 bits: (72 +
    // 31) / 32 = 3, times 4 gives 12 bytes for 9 bytes of pixels.
    const size_t rowBytes = ((static_cast<size_t>(bitmap.biWidth) * bitmap.biBitCount + 31) / 32) * 4;
    std::vector<BYTE> rows;
    // The row count comes from the bytes received, not from the header's height. The test lowers
    // the unsigned index after comparing it, so two rows are visited as 1, then 0, and the loop
    // ends without using a wrapped value.
    for (size_t row = sample.bytes.size() / rowBytes; row-- > 0;)
        rows.insert(rows.end(), sample.bytes.begin() + row * rowBytes, sample.bytes.begin() + (row + 1) * rowBytes);
    return rows;
}

// The same pictures: our reader keeps the file's row order, which may be top-down where
// Wine's splitter turns it bottom-up.
void ExpectSameVideo(const PinRecord& ours, const PinRecord& wines)
{
    // Fatal, because the code below reads our format block as a VIDEOINFOHEADER.
    ASSERT_EQ(ours.type.formattype, FORMAT_VideoInfo);
    EXPECT_EQ(ours.type.subtype, wines.type.subtype);
    const BITMAPINFOHEADER& our = Bitmap(ours);
    const BITMAPINFOHEADER& their = Bitmap(wines);
    EXPECT_EQ(our.biWidth, their.biWidth);
    // The sign of the height gives only the row order, which may differ between the two.
    EXPECT_EQ(std::abs(our.biHeight), std::abs(their.biHeight));
    EXPECT_EQ(our.biBitCount, their.biBitCount);
    EXPECT_EQ(our.biCompression, their.biCompression);
    EXPECT_EQ(reinterpret_cast<const VIDEOINFOHEADER*>(ours.type.pbFormat)->AvgTimePerFrame,
              reinterpret_cast<const VIDEOINFOHEADER*>(wines.type.pbFormat)->AvgTimePerFrame);
    // Must hold before the loop, which uses one index for both vectors.
    ASSERT_EQ(ours.samples.size(), wines.samples.size());
    for (size_t n = 0; n < ours.samples.size(); ++n) {
        // Compared inside EXPECT_TRUE, so a mismatch prints the frame number and not every byte of
        // two pictures.
        EXPECT_TRUE(TopRowFirst(ours.samples[n], our) == TopRowFirst(wines.samples[n], their)) << "frame " << n;
        EXPECT_EQ(ours.samples[n].start, wines.samples[n].start) << "frame " << n;
    }
    EXPECT_EQ(ours.endOfStreams, 1);
}

void ExpectSameAudio(const PinRecord& ours, const PinRecord& wines)
{
    EXPECT_EQ(ours.type.subtype, wines.type.subtype);
    const WAVEFORMATEX& our = Wave(ours);
    const WAVEFORMATEX& their = Wave(wines);
    EXPECT_EQ(our.nChannels, their.nChannels);
    EXPECT_EQ(our.nSamplesPerSec, their.nSamplesPerSec);
    EXPECT_EQ(our.wBitsPerSample, their.wBitsPerSample);
    EXPECT_EQ(our.nBlockAlign, their.nBlockAlign);
    // Both lists must have a first sample before front() is read below.
    ASSERT_FALSE(ours.samples.empty());
    ASSERT_FALSE(wines.samples.empty());
    EXPECT_EQ(ours.samples.front().start, wines.samples.front().start);
    EXPECT_TRUE(Joined(ours) == Joined(wines)) << "the stream's samples differ";
    // Sample times follow the bytes before them, with no gap or overlap.
    REFERENCE_TIME expected = ours.samples.front().start;
    // If the first sample runs from 0 to 1000000, the second has to start at 1000000. Only our
    // reader's times are held to this; of Wine's, just the first start is compared.
    for (const ReceivedSample& sample : ours.samples) {
        EXPECT_EQ(sample.start, expected);
        expected = sample.stop;
    }
    EXPECT_EQ(ours.endOfStreams, 1);
}

class AviReaderTest : public ::testing::TestWithParam<const char*> {};

TEST_P(AviReaderTest, DeliversWhatWinesSplitterDelivers)
{
    const std::string path = MediaIn(GetParam());
    Received ours, wines;
    ASSERT_TRUE(ThroughOurReader(path, ours));
    ASSERT_TRUE(ThroughWinesSplitter(path, wines));
    // The flags are compared first, so a stream that only one side delivered fails here and its
    // absent record is never read.
    ASSERT_EQ(ours.video, wines.video);
    ASSERT_EQ(ours.audio, wines.audio);
    if (ours.video)
        ExpectSameVideo(ours.videoRecord, wines.videoRecord);
    if (ours.audio)
        ExpectSameAudio(ours.audioRecord, wines.audioRecord);
}

// RGB32 and 16-bit stereo, 8-bit PCM, 5.1 alone, the capture layouts, float PCM alone.
INSTANTIATE_TEST_SUITE_P(Files, AviReaderTest,
                         ::testing::Values("input.avi", "input-u8.avi", "input-51.avi", "input-yuy2.avi",
                                           "input-uyvy.avi", "input-i420.avi", "input-yv12.avi", "input-rgb24.avi",
                                           "input-f32.avi"));

// One line of a .packets file. The times of the video stream count frames.
struct Packet {
    int stream;
    LONGLONG pts;
    long size;
};

// A line such as "0,3,1200" becomes stream 0, pts 3, size 1200. Reading ends at the first line
// that does not parse, and a file that cannot be opened gives an empty list.
std::vector<Packet> ReadPackets(const std::string& path)
{
    std::vector<Packet> packets;
    std::ifstream in(path);
    Packet packet;
    char comma;
    while (in >> packet.stream >> comma >> packet.pts >> comma >> packet.size)
        packets.push_back(packet);
    return packets;
}

// ffmpeg fills the frames it left out with empty chunks: those frames are not sent, and
// the frames after them keep their places on the timeline.
TEST(AviReader, LeftOutFramesKeepTheTimesOfTheFramesAfterThem)
{
    Received ours;
    ASSERT_TRUE(ThroughOurReader(MediaIn("input-gaps.avi"), ours));
    const std::vector<Packet> packets = ReadPackets(MediaIn("input-gaps.packets"));
    std::vector<Packet> video;
    long audioBytes = 0;
    // Stream 0 is the video; every other packet is added to the audio total.
    for (const Packet& packet : packets) {
        if (packet.stream == 0)
            video.push_back(packet);
        else
            audioBytes += packet.size;
    }
    // Also catches a packet list that could not be read, which would have no entries.
    ASSERT_EQ(video.size(), 45u) << "ffprobe's packets";
    ASSERT_EQ(ours.videoRecord.samples.size(), video.size());
    for (size_t n = 0; n < video.size(); ++n) {
        // At 25 frames a second, pts 15 gives 15 * 10000000 / 25 = 6000000, or 0.6 seconds. Where
        // frames were left out, pts runs ahead of n, so a reader that merely counted the frames it
        // sent would fail here.
        EXPECT_EQ(ours.videoRecord.samples[n].start, video[n].pts * kSecond / 25) << "frame " << n;
        EXPECT_EQ(static_cast<long>(ours.videoRecord.samples[n].bytes.size()), video[n].size) << "frame " << n;
    }
    // Frame 9 lasts until frame 15.
    EXPECT_EQ(ours.videoRecord.samples[9].stop, 15 * kSecond / 25);
    // Only the total is compared, since the reader may group the audio differently from the
    // packets.
    EXPECT_EQ(static_cast<long>(Joined(ours.audioRecord).size()), audioBytes);
}

// A file cut off mid-chunk: every whole chunk before the cut is sent, and nothing after.
TEST(AviReader, ACutOffFileGivesItsWholeChunks)
{
    const std::string whole = MediaIn("input.avi");
    char cut[MAX_PATH];
    GetTempPathA(MAX_PATH, cut);
    // The process id keeps test programs that run at the same time from sharing one file.
    const std::string path = std::string(cut) + "avi-reader-cut-" + std::to_string(GetCurrentProcessId()) + ".avi";
    std::ifstream in(whole, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Catches an input that could not be read, which would give no bytes, and one too short for a
    // useful cut.
    ASSERT_GT(bytes.size(), 100000u);
    // The stream is a temporary, destroyed at the end of this statement, so the half file is
    // flushed and closed before the reader opens it.
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size() / 2));
    Received full, truncated;
    ASSERT_TRUE(ThroughOurReader(whole, full));
    ASSERT_TRUE(ThroughOurReader(path, truncated));
    // The graph and the reader were local to ThroughOurReader, so they have been let go by now.
    DeleteFileA(path.c_str());
    const size_t frames = truncated.videoRecord.samples.size();
    // Half the bytes hold about half the frames, with three either way for the header, the index
    // and the point of the cut. With 50 frames in the whole file, 23 to 27 would pass.
    EXPECT_GT(frames, full.videoRecord.samples.size() / 2 - 3);
    EXPECT_LT(frames, full.videoRecord.samples.size() / 2 + 3);
    for (size_t n = 0; n < frames; ++n)
        EXPECT_TRUE(truncated.videoRecord.samples[n].bytes == full.videoRecord.samples[n].bytes) << "frame " << n;
    const std::vector<BYTE> audio = Joined(truncated.audioRecord);
    const std::vector<BYTE> fullAudio = Joined(full.audioRecord);
    // Shows that the cut reached the audio, and keeps the comparison below inside the longer
    // buffer.
    ASSERT_LT(audio.size(), fullAudio.size());
    EXPECT_EQ(std::memcmp(audio.data(), fullAudio.data(), audio.size()), 0);
}

// Files that are no AVI are left to the system's filters.
TEST(AviReader, TakesNoFileThatIsNoAvi)
{
    for (const char* name : {"input.mkv", "input.video.rgb24"}) {
        CComRef<IBaseFilter> source;
        std::string refusal;
        EXPECT_EQ(CAviSource::Create(MediaIn(name), source.Out(), refusal), S_FALSE) << name;
        EXPECT_FALSE(source) << name;
        EXPECT_EQ(refusal, "") << name;
    }
}

}  // namespace
