// Graphs in Wine's filter graph manager: our test source rendered through the export
// filter into a 3GP file. Each graph leaves the file and what it should decode to in
// media-out/, where the checker reads them with ffprobe and ffmpeg after the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "tests/filter/FilterModule.h"
#include "tests/support/FileContents.h"
#include "tools/testsource/TestSource.h"

namespace {

template <class T>
class CComRef {
public:
    CComRef() = default;
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef()
    {
        if (m_pointer != nullptr)
            m_pointer->Release();
    }
    T** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }
    T* operator->() const { return m_pointer; }
    T* Get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

std::string MediaDirectory()
{
    char full[MAX_PATH];
    GetFullPathNameA("..\\media-out", MAX_PATH, full, nullptr);
    CreateDirectoryA(full, nullptr);
    return full;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
}

std::vector<unsigned char> ExpectedVideo(const TestVideoConfig& config)
{
    CTestVideoStream stream(config);
    std::vector<unsigned char> rgb;
    rgb.reserve(static_cast<size_t>(config.frameCount * config.width * config.height * 3));
    for (LONGLONG frame = 0; frame < config.frameCount; ++frame)
        for (LONG y = 0; y < config.height; ++y)
            for (LONG x = 0; x < config.width; ++x) {
                uint32_t pixel = stream.Pixel(frame, x, y);
                rgb.insert(rgb.end(), {static_cast<unsigned char>(pixel >> 16), static_cast<unsigned char>(pixel >> 8),
                                       static_cast<unsigned char>(pixel)});
            }
    return rgb;
}

// What the audio track decodes to: silence up to the stream's start, then its samples
// as 16-bit PCM (8-bit sources are unsigned), with silence where the stream has a gap.
std::vector<unsigned char> ExpectedAudio(const TestAudioConfig& config)
{
    CTestAudioStream stream(config);
    LONGLONG lead = config.startOffset * config.samplesPerSecond / 10000000;
    std::vector<unsigned char> pcm(static_cast<size_t>(lead * config.channels * 2), 0);
    for (LONGLONG n = 0; n < config.sampleCount; ++n) {
        if (n == config.gapAtFrame)
            pcm.insert(pcm.end(), static_cast<size_t>(stream.GapFramesBefore(n) * config.channels * 2), 0);
        for (int c = 0; c < config.channels; ++c) {
            int value = stream.SampleValue(n, c);
            if (config.bitsPerSample == 8)
                value = (value - 128) * 256;
            pcm.push_back(static_cast<unsigned char>(value & 0xFF));
            pcm.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
        }
    }
    return pcm;
}

void PutBig(std::vector<BYTE>& bytes, uint32_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<BYTE>(value >> shift));
}

// One QT atom: its 20-byte header, then its data or its children.
std::vector<BYTE> Atom(const char (&type)[5], const std::vector<BYTE>& body, uint16_t children)
{
    std::vector<BYTE> atom;
    PutBig(atom, static_cast<uint32_t>(20 + body.size()), 4);
    for (int i = 0; i < 4; ++i)
        atom.push_back(static_cast<BYTE>(type[i]));
    PutBig(atom, 1, 4);
    PutBig(atom, 0, 2);
    PutBig(atom, children, 2);
    PutBig(atom, 0, 4);
    atom.insert(atom.end(), body.begin(), body.end());
    return atom;
}

// An exporter settings block choosing 'raw ' at depth 24 and 'sowt': the exact codecs,
// for graphs whose files are compared pixel for pixel and sample for sample.
std::vector<BYTE> RawCodecsBlock()
{
    std::vector<BYTE> spatial = {'r', 'a', 'w', ' '};
    PutBig(spatial, 0, 4);
    PutBig(spatial, 24, 2);
    PutBig(spatial, 512, 4);
    std::vector<BYTE> video = Atom("vide", Atom("sptl", spatial, 0), 1);
    std::vector<BYTE> sound = Atom("soun", Atom("ssct", {'s', 'o', 'w', 't'}, 0), 1);
    video.insert(video.end(), sound.begin(), sound.end());
    std::vector<BYTE> block(12, 0);
    std::vector<BYTE> root = Atom("sean", video, 2);
    block.insert(block.end(), root.begin(), root.end());
    return block;
}

// A block choosing H.263 at the source's frame size and rate, which the exporter's
// defaults (QCIF, 15 frames a second) do not keep.
std::vector<BYTE> SourceShapedH263Block()
{
    std::vector<BYTE> spatial = {'h', '2', '6', '3'};
    PutBig(spatial, 0, 4);
    PutBig(spatial, 24, 2);
    PutBig(spatial, 512, 4);
    std::vector<BYTE> temporal;
    PutBig(temporal, 0, 4);
    PutBig(temporal, 0, 4);  // frame rate: as the source
    PutBig(temporal, 30, 4);
    const std::vector<BYTE> size(4, 0);  // as the source
    std::vector<BYTE> leaves = Atom("sptl", spatial, 0);
    for (const std::vector<BYTE>& leaf : {Atom("tprl", temporal, 0), Atom("fsiz", size, 0)})
        leaves.insert(leaves.end(), leaf.begin(), leaf.end());
    std::vector<BYTE> block(12, 0);
    std::vector<BYTE> root = Atom("sean", Atom("vide", leaves, 3), 1);
    block.insert(block.end(), root.begin(), root.end());
    return block;
}

struct GraphResult {
    HRESULT run = E_FAIL;
    int completions = 0;
    HRESULT stop = E_FAIL;
};

class Graph {
public:
    explicit Graph(const TestSourceConfig& config) : Graph()
    {
        CTestSource::Create(config, m_source.Out());
    }
    // A graph without our test source, for another upstream.
    Graph()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.OutVoid());
        m_filter.reset(CreateExportFilter());
    }
    bool Ready() const { return m_graph && m_source && m_filter; }
    HRESULT SelectRawCodecs() { return SetExporterSettings(RawCodecsBlock()); }
    HRESULT SetExporterSettings(std::vector<BYTE> block)
    {
        CComRef<IQuickTimeExporterSettings> settings;
        HRESULT hr = m_filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid());
        if (FAILED(hr))
            return hr;
        return settings->SetExporterSettings(block.data(), static_cast<DWORD>(block.size()));
    }
    IBaseFilter* Filter() const { return m_filter.get(); }
    IGraphBuilder* Builder() const { return m_graph.Get(); }

    template <class T>
    T* FilterInterface(REFIID riid) const
    {
        T* pointer = nullptr;
        m_filter->QueryInterface(riid, reinterpret_cast<void**>(&pointer));
        return pointer;
    }
    HRESULT Control(HRESULT (STDMETHODCALLTYPE IMediaControl::*step)())
    {
        CComRef<IMediaControl> control;
        m_graph->QueryInterface(IID_IMediaControl, control.OutVoid());
        return (control.Get()->*step)();
    }

    HRESULT AddAndConnect(bool video, bool audio)
    {
        HRESULT hr = m_graph->AddFilter(m_source.Get(), L"Test Source");
        if (SUCCEEDED(hr))
            hr = m_graph->AddFilter(m_filter.get(), L"Export");
        if (SUCCEEDED(hr) && video)
            hr = Connect(L"Video Out", L"Video In");
        if (SUCCEEDED(hr) && audio)
            hr = Connect(L"Audio Out", L"Audio In");
        return hr;
    }

    HRESULT Connect(const wchar_t* from, const wchar_t* to)
    {
        CComRef<IPin> out, in;
        HRESULT hr = m_source->FindPin(from, out.Out());
        if (SUCCEEDED(hr))
            hr = m_filter->FindPin(to, in.Out());
        if (SUCCEEDED(hr))
            hr = m_graph->ConnectDirect(out.Get(), in.Get(), nullptr);
        return hr;
    }

    HRESULT SetFileName(const std::string& path)
    {
        CComRef<IFileSinkFilter> sink;
        HRESULT hr = m_filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
        return SUCCEEDED(hr) ? sink->SetFileName(Wide(path).c_str(), nullptr) : hr;
    }

    // Runs until EC_COMPLETE (or the limit), waits a little more for a second one, stops.
    GraphResult RunToCompletion(DWORD limitMs = 60000)
    {
        GraphResult result;
        CComRef<IMediaControl> control;
        CComRef<IMediaEvent> events;
        m_graph->QueryInterface(IID_IMediaControl, control.OutVoid());
        m_graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
        result.run = control->Run();
        if (FAILED(result.run))
            return result;
        // Wine may answer a timed GetEvent at once, so the waits are measured by the clock.
        const DWORD begin = GetTickCount();
        DWORD completedAt = 0;
        while (GetTickCount() - begin < limitMs && (completedAt == 0 || GetTickCount() - completedAt < 1000)) {
            long code;
            LONG_PTR first, second;
            if (events->GetEvent(&code, &first, &second, 100) != S_OK) {
                Sleep(10);
                continue;
            }
            if (code == EC_COMPLETE && ++result.completions == 1)
                completedAt = GetTickCount();
            events->FreeEventParams(code, first, second);
        }
        result.stop = control->Stop();
        return result;
    }

private:
    struct Releaser {
        void operator()(IBaseFilter* filter) const { filter->Release(); }
    };
    CComRef<IGraphBuilder> m_graph;
    CComRef<IBaseFilter> m_source;
    std::unique_ptr<IBaseFilter, Releaser> m_filter;
};

struct GraphCase {
    const char* name;
    TestSourceConfig config;
};

void PrintTo(const GraphCase& c, std::ostream* out)
{
    *out << c.name;
}

TestSourceConfig Config(bool video, bool audio)
{
    TestSourceConfig config;
    config.video.enabled = video;
    config.video.width = 96;
    config.video.height = 64;
    config.video.frameCount = 25;
    config.audio.enabled = audio;
    config.audio.sampleCount = 44100;
    return config;
}

std::vector<GraphCase> Cases()
{
    std::vector<GraphCase> cases;
    cases.push_back({"both-pins", Config(true, true)});
    cases.push_back({"audio-only", Config(false, true)});
    cases.push_back({"video-only", Config(true, false)});
    GraphCase late{"audio-late", Config(true, true)};
    late.config.audio.startOffset = 5000000;
    cases.push_back(late);
    // Real sources' stamps: audio stays continuous within the tolerance, sample for
    // sample; frames are all kept in order; a real gap becomes silence of its length.
    GraphCase rounded{"stamps-rounded-to-ms", Config(true, true)};
    rounded.config.audio.framesPerBuffer = 1024;
    rounded.config.audio.stamps = TestStamps::roundedToMilliseconds;
    rounded.config.video.stamps = TestStamps::roundedToMilliseconds;
    rounded.config.video.framesPerSecondNumerator = 30000;
    rounded.config.video.framesPerSecondDenominator = 1001;
    cases.push_back(rounded);
    GraphCase jittered{"stamps-jittered", Config(true, true)};
    jittered.config.audio.framesPerBuffer = 1024;
    jittered.config.audio.stamps = TestStamps::jitteredByFiveMilliseconds;
    jittered.config.video.stamps = TestStamps::jitteredByFiveMilliseconds;
    cases.push_back(jittered);
    GraphCase gap{"audio-gap", Config(true, true)};
    gap.config.audio.gapAtFrame = 22050;
    gap.config.audio.gapLength = 3000000;
    cases.push_back(gap);
    GraphCase eightBit{"audio-8-bit", Config(false, true)};
    eightBit.config.audio.bitsPerSample = 8;
    cases.push_back(eightBit);
    GraphCase topDown{"top-down", Config(true, false)};
    topDown.config.video.topDown = true;
    cases.push_back(topDown);
    GraphCase info2{"videoinfo2", Config(true, false)};
    info2.config.video.videoInfo2 = true;
    cases.push_back(info2);
    GraphCase lengths{"different-lengths", Config(true, true)};
    lengths.config.video.frameCount = 10;
    lengths.config.audio.sampleCount = 88200;
    cases.push_back(lengths);
    return cases;
}

void WriteExpectations(const std::string& base, const TestSourceConfig& config)
{
    std::string probe;
    int index = 0;
    if (config.video.enabled) {
        WriteFile(base + ".video.rgb24", ExpectedVideo(config.video));
        probe += "streams.stream." + std::to_string(index) + ".codec_type=\"video\"\n";
        probe += "streams.stream." + std::to_string(index) + ".width=" + std::to_string(config.video.width) + "\n";
        probe += "streams.stream." + std::to_string(index) + ".nb_frames=\"" +
                 std::to_string(config.video.frameCount) + "\"\n";
        ++index;
    }
    if (config.audio.enabled) {
        WriteFile(base + ".audio.s16", ExpectedAudio(config.audio));
        probe += "streams.stream." + std::to_string(index) + ".codec_type=\"audio\"\n";
        probe += "streams.stream." + std::to_string(index) + ".sample_rate=\"" +
                 std::to_string(config.audio.samplesPerSecond) + "\"\n";
        ++index;
    }
    probe += "format.nb_streams=" + std::to_string(index) + "\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

}  // namespace

class GraphCaseTest : public ::testing::TestWithParam<GraphCase> {};

TEST_P(GraphCaseTest, RendersTheTestSourceIntoA3gpFile)
{
    const GraphCase& c = GetParam();
    const std::string base = MediaDirectory() + "\\" + c.name;
    Graph graph(c.config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(c.config.video.enabled, c.config.audio.enabled), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_TRUE(SUCCEEDED(result.run));
    EXPECT_EQ(result.completions, 1) << "EC_COMPLETE exactly once";
    EXPECT_EQ(result.stop, S_OK);
    WriteExpectations(base, c.config);
}

INSTANTIATE_TEST_SUITE_P(TestSource, GraphCaseTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GraphCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });

// With the exporter's own settings the file holds what handsets expect: H.263 at QCIF and
// at most 15 frames a second (the source's 25 become 15), and AAC at the source's rate
// and channels.
TEST(GraphDefaults, WriteH263AndAac)
{
    TestSourceConfig config = Config(true, true);
    config.video.width = 98;
    config.video.height = 66;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    const std::string base = MediaDirectory() + "\\defaults";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    const std::string probe = "streams.stream.0.codec_name=\"h263\"\n"
                              "streams.stream.0.width=176\n"
                              "streams.stream.0.height=144\n"
                              "streams.stream.0.nb_frames=\"15\"\n"
                              "streams.stream.1.codec_name=\"aac\"\n"
                              "streams.stream.1.profile=\"LC\"\n"
                              "streams.stream.1.sample_rate=\"44100\"\n"
                              "streams.stream.1.channels=2\n"
                              "format.tags.major_brand=\"3gp6\"\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

// Frames larger than H.263 carries reach the file scaled down to fit, aspect kept, when
// the settings ask for the source's size.
TEST(GraphDefaults, FramesTooLargeForH263AreScaledDownToFit)
{
    TestSourceConfig config = Config(true, false);
    config.video.width = 2052;
    config.video.height = 1152;
    config.video.frameCount = 5;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SetExporterSettings(SourceShapedH263Block()), S_OK);
    const std::string base = MediaDirectory() + "\\large-frames";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, false), S_OK);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    const std::string probe = "streams.stream.0.codec_name=\"h263\"\n"
                              "streams.stream.0.width=2048\n"
                              "streams.stream.0.height=1148\n"
                              "streams.stream.0.nb_frames=\"5\"\n";
    WriteFile(base + ".probe", std::vector<unsigned char>(probe.begin(), probe.end()));
}

namespace {

double StreamTimeOf(IUnknown* object)
{
    CComRef<IExportStreamTime> time;
    double seconds = -1.0;
    if (SUCCEEDED(object->QueryInterface(IID_IExportStreamTime, time.OutVoid())))
        time->GetStreamTime(&seconds);
    return seconds;
}

}  // namespace

TEST(GraphState, StopThenPauseStartsANewRunWithTheCurrentName)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 10;
    config.audio.sampleCount = 17640;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    const std::string first = MediaDirectory() + "\\rerun-first";
    const std::string second = MediaDirectory() + "\\rerun-second";
    ASSERT_EQ(graph.SetFileName(first + ".3gp"), S_OK);
    GraphResult one = graph.RunToCompletion();
    ASSERT_EQ(graph.SetFileName(second + ".3gp"), S_OK);
    EXPECT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Pause)));
    EXPECT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Pause))) << "a second pause starts no second run";
    GraphResult two = graph.RunToCompletion();
    EXPECT_EQ(one.completions, 1);
    EXPECT_EQ(two.completions, 1);
    WriteExpectations(first, config);
    WriteExpectations(second, config);
}

TEST(GraphState, StopInMidStreamKeepsWhatWasQueued)
{
    TestSourceConfig config = Config(true, false);
    config.video.width = 320;
    config.video.height = 240;
    config.video.frameCount = 3000;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    const std::string base = MediaDirectory() + "\\stopped";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, false), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Run)));
    Sleep(500);
    DWORD begin = GetTickCount();
    EXPECT_EQ(graph.Control(&IMediaControl::Stop), S_OK);
    EXPECT_LT(GetTickCount() - begin, 20000u) << "Stop returns although the source is held back";
    double done = StreamTimeOf(graph.Filter());
    EXPECT_GT(done, 0.0);
    EXPECT_LT(done, 3000 / 25.0);
    TestVideoConfig sent = config.video;
    sent.frameCount = static_cast<LONGLONG>(done * 25.0 + 0.5);
    WriteFile(base + ".video-prefix.rgb24", ExpectedVideo(sent));
}

TEST(GraphSeeking, PassesUpstreamThroughThePinConnectedAtTheFirstQuery)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 50;      // 2 s
    config.audio.sampleCount = 44100;  // 1 s
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SetFileName(MediaDirectory() + "\\seeking-unused.3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(false, true), S_OK);
    CComRef<IMediaSeeking> seeking;
    ASSERT_EQ(graph.Filter()->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
    LONGLONG duration = 0;
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10000000) << "the audio pin's upstream";
    ASSERT_EQ(graph.Connect(L"Video Out", L"Video In"), S_OK);
    ASSERT_EQ(seeking->GetDuration(&duration), S_OK);
    EXPECT_EQ(duration, 10000000) << "still the audio pin after video connected";
    CComRef<IMediaPosition> position;
    EXPECT_EQ(graph.Filter()->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
    std::remove((MediaDirectory() + "\\seeking-unused.3gp").c_str());
}

TEST(GraphStreamTime, FollowsTheSamplesOfEachPin)
{
    TestSourceConfig config = Config(true, true);
    config.video.frameCount = 25;      // 1 s
    config.audio.sampleCount = 88200;  // 2 s
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    const std::string base = MediaDirectory() + "\\stream-time";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    EXPECT_EQ(StreamTimeOf(graph.Filter()), 0.0);
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    EXPECT_DOUBLE_EQ(StreamTimeOf(graph.Filter()), 1.0) << "the video pin's, video being connected";
    CComRef<IPin> audio;
    ASSERT_EQ(graph.Filter()->FindPin(L"Audio In", audio.Out()), S_OK);
    EXPECT_DOUBLE_EQ(StreamTimeOf(audio.Get()), 2.0);
    WriteExpectations(base, config);
}

// Peers none of us wrote: Wine's file source and its splitters, on files that ffmpeg
// made before the test ran (media-in/, with what each should turn into beside it).
struct SplitterCase {
    const char* name;
    const char* input;
    bool rawCodecs;        // the exact codecs, or the exporter's defaults
    bool video;            // the file has a video stream for our video pin
    const char* expected;  // media-in/EXPECTED.* are copied beside the output
};

void PrintTo(const SplitterCase& c, std::ostream* out)
{
    *out << c.name;
}

class GraphSplitterTest : public ::testing::TestWithParam<SplitterCase> {};

TEST_P(GraphSplitterTest, WinesSplitterRendersIntoTheFilter)
{
    const SplitterCase& c = GetParam();
    char input[MAX_PATH];
    GetFullPathNameA((std::string("..\\media-in\\") + c.input).c_str(), MAX_PATH, input, nullptr);
    Graph graph;
    ASSERT_TRUE(graph.Builder() != nullptr && graph.Filter() != nullptr);
    if (c.rawCodecs) {
        ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    }
    const std::string base = MediaDirectory() + "\\" + c.name;
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.Builder()->AddFilter(graph.Filter(), L"Export"), S_OK);
    CComRef<IBaseFilter> source;
    ASSERT_EQ(graph.Builder()->AddSourceFilter(Wide(input).c_str(), L"Source", source.Out()), S_OK);
    CComRef<IEnumPins> pins;
    source->EnumPins(pins.Out());
    CComRef<IPin> output;
    ASSERT_EQ(pins->Next(1, output.Out(), nullptr), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Builder()->Render(output.Get())));
    std::vector<const wchar_t*> connected = {L"Audio In"};
    if (c.video)
        connected.push_back(L"Video In");
    for (const wchar_t* name : connected) {
        CComRef<IPin> pin, peer;
        graph.Filter()->FindPin(name, pin.Out());
        EXPECT_EQ(pin->ConnectedTo(peer.Out()), S_OK) << "the splitter's stream reached our pin";
    }
    GraphResult result = graph.RunToCompletion();
    EXPECT_EQ(result.completions, 1);
    for (const char* kind : {".video.rgb24", ".audio.s16", ".audio-like.s16", ".probe"}) {
        const std::string expected = std::string("..\\media-in\\") + c.expected + kind;
        if (GetFileAttributesA(expected.c_str()) != INVALID_FILE_ATTRIBUTES)
            CopyFileA(expected.c_str(), (base + kind).c_str(), FALSE);
    }
}

// Matroska keeps times in milliseconds: the audio stays continuous sample for sample.
// 8-bit PCM is unsigned, coded or not; 5.1 mixes down for AAC and stays for PCM.
INSTANTIATE_TEST_SUITE_P(Files, GraphSplitterTest,
                         ::testing::Values(SplitterCase{"avi-splitter", "input.avi", true, true, "input"},
                                           SplitterCase{"avi-coded", "input.avi", false, true, "input-coded"},
                                           SplitterCase{"mkv-splitter", "input.mkv", true, true, "input-mkv"},
                                           SplitterCase{"avi-u8", "input-u8.avi", true, true, "input-u8"},
                                           SplitterCase{"avi-u8-coded", "input-u8.avi", false, true, "input-u8-coded"},
                                           SplitterCase{"avi-51", "input-51.avi", true, false, "input-51"},
                                           SplitterCase{"avi-51-coded", "input-51.avi", false, false,
                                                        "input-51-coded"}),
                         [](const ::testing::TestParamInfo<SplitterCase>& info) {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (c == '-')
                                     c = '_';
                             return name;
                         });
