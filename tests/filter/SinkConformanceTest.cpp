// What hosts rely on from any sink filter in a graph of Wine's, as Windows' own renderers
// and file writers answer: every type the pins take becomes a track, changes of type in
// mid-stream keep every frame or are refused, end of stream inside a flush, runs with no
// connection, and pauses inside a run. Files go to media-out/ for the checker.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/filter/ExportGraph.h"
#include "tests/filter/HandFedSource.h"
#include "tests/filter/TestMediaTypes.h"

namespace {

// Counts EC_COMPLETE events for about waitMs, or until the first and half a second more
// with untilFirst.
int CompletionsWithin(IGraphBuilder* graph, DWORD waitMs, bool untilFirst = false)
{
    CComRef<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    int completions = 0;
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < waitMs) {
        long code;
        LONG_PTR first, second;
        if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
            Sleep(10);
            continue;
        }
        if (code == EC_COMPLETE && ++completions == 1 && untilFirst) {
            begin = GetTickCount();
            waitMs = 500;
        }
        events->FreeEventParams(code, first, second);
    }
    return completions;
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

constexpr REFERENCE_TIME kFrameTime = 400000;
constexpr LONG kWidth = 96;
constexpr LONG kHeight = 64;

CMediaType Rgb32(LONG height = kHeight, LONG rowPixels = 0)
{
    return VideoType(MEDIASUBTYPE_RGB32, 32, kWidth, height, rowPixels);
}

// Frame index: its top half one colour and its bottom half another, so that a frame
// turned upside down shows. 32-bit pixels, bottom row first unless topDown, in rows
// rowPixels apart.
std::vector<BYTE> Frame(int index, bool topDown = false, LONG rowPixels = kWidth)
{
    std::vector<BYTE> bytes(static_cast<size_t>(rowPixels) * kHeight * 4, 0);
    for (LONG y = 0; y < kHeight; ++y) {
        const bool top = y < kHeight / 2;
        const BYTE red = top ? static_cast<BYTE>(index * 20) : 40;
        const BYTE green = top ? 200 : static_cast<BYTE>(index * 20);
        const BYTE blue = top ? 40 : 220;
        const LONG row = topDown ? y : kHeight - 1 - y;
        for (LONG x = 0; x < kWidth; ++x) {
            BYTE* pixel = &bytes[(static_cast<size_t>(row) * rowPixels + x) * 4];
            pixel[0] = blue;
            pixel[1] = green;
            pixel[2] = red;
        }
    }
    return bytes;
}

// What Frame(index) decodes to, packed RGB top row first.
void AppendDecoded(int index, std::vector<unsigned char>& rgb)
{
    const std::vector<BYTE> frame = Frame(index, true);
    for (size_t at = 0; at < frame.size(); at += 4)
        rgb.insert(rgb.end(), {frame[at + 2], frame[at + 1], frame[at]});
}

// The export filter in Wine's graph behind a source the test feeds by hand, on the
// pin named to.
class HandFedGraph {
public:
    HandFedGraph(const CMediaType& offered, long bufferBytes, const wchar_t* to = L"Video In")
    {
        m_filter.reset(CHandFedSource::Create(offered, bufferBytes, &m_source));
        if (!m_filter || !m_graph.Filter() || !m_graph.Builder())
            return;
        m_graph.Builder()->AddFilter(m_filter.get(), L"Hand-fed");
        m_graph.Builder()->AddFilter(m_graph.Filter(), L"Export");
        m_filter->FindPin(L"Out", m_out.Out());
        m_graph.Filter()->FindPin(to, m_in.Out());
    }
    bool Ready() const { return m_source != nullptr && m_out && m_in; }
    HRESULT Connect(const AM_MEDIA_TYPE* type = nullptr)
    {
        return m_graph.Builder()->ConnectDirect(m_out.Get(), m_in.Get(), type);
    }
    Graph& Export() { return m_graph; }
    CHandFedSource& Source() { return *m_source; }
    IPin* In() const { return m_in.Get(); }
    HRESULT Run() { return m_graph.Control(&IMediaControl::Run); }
    HRESULT Stop() { return m_graph.Control(&IMediaControl::Stop); }

private:
    struct Releaser {
        void operator()(IBaseFilter* filter) const { filter->Release(); }
    };
    Graph m_graph;
    CHandFedSource* m_source = nullptr;
    std::unique_ptr<IBaseFilter, Releaser> m_filter;
    CComRef<IPin> m_out;
    CComRef<IPin> m_in;
};

}  // namespace

// Pauses inside a run stop the timeline as the graph's clock does: the file holds what a
// plain run of the same source writes.
TEST(SinkGraph, PausesInsideARunKeepTheTimeline)
{
    TestSourceConfig config;
    config.video.width = 96;
    config.video.height = 64;
    config.video.framesPerSecondNumerator = 15;
    config.video.frameCount = 60;
    config.audio.sampleCount = 4 * 44100;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    const std::string base = MediaDirectory() + "\\paused-run";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    CComRef<IMediaControl> control;
    graph.Builder()->QueryInterface(IID_IMediaControl, control.OutVoid());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int cycle = 0; cycle < 5; ++cycle) {
        Sleep(100);
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        Sleep(200);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }
    // A run that completed while paused is complete again after the last Run, once: the
    // graph forgets completions when it runs.
    EXPECT_EQ(CompletionsWithin(graph.Builder(), 30000, true), 1);
    EXPECT_EQ(control->Stop(), S_OK);
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"60\"\nstreams.stream.0.duration=\"4.000000\"\n"
                               "streams.stream.1.codec_type=\"audio\"\nformat.nb_streams=2\n");
}

// What a pin takes at connection it writes: each type QueryAccept takes connects and
// becomes a track of the file; each it refuses fails to connect, with the documented
// answer.
struct TypeCase {
    const char* name;
    TestSourceConfig config;
    // The uncompressed codecs instead of the exporter's own, for what only they can keep.
    bool rawCodecs;
};

void PrintTo(const TypeCase& c, std::ostream* out)
{
    *out << c.name;
}

std::vector<TypeCase> TakenTypes()
{
    std::vector<TypeCase> cases;
    auto video = [&](const char* name, TestPixelFormat format, LONG width, LONG height, bool raw = false) {
        TypeCase c{name, {}, raw};
        c.config.audio.enabled = false;
        c.config.video.pixelFormat = format;
        c.config.video.width = width;
        c.config.video.height = height;
        c.config.video.frameCount = 10;
        cases.push_back(c);
    };
    video("rgb32-1x1", TestPixelFormat::rgb32, 1, 1);
    video("rgb24-3x3", TestPixelFormat::rgb24, 3, 3);
    video("yuy2-2x1", TestPixelFormat::yuy2, 2, 1);
    video("i420-2x2", TestPixelFormat::i420, 2, 2);
    video("nv12-1920x1080", TestPixelFormat::nv12, 1920, 1080);
    // Pictures the video codecs cannot scale to a size of theirs fail the run with
    // QT3GP_E_TRACK_REFUSED; uncompressed they are kept.
    video("rgb32-4000x2-uncompressed", TestPixelFormat::rgb32, 4000, 2, true);
    video("rgb24-2x3000-uncompressed", TestPixelFormat::rgb24, 2, 3000, true);
    auto audio = [&](const char* name, DWORD rate, WORD channels, WORD bits, bool floats, bool extensible,
                     bool raw = false) {
        TypeCase c{name, {}, raw};
        c.config.video.enabled = false;
        c.config.audio.samplesPerSecond = rate;
        c.config.audio.channels = channels;
        c.config.audio.bitsPerSample = bits;
        c.config.audio.floatingPoint = floats;
        c.config.audio.extensible = extensible;
        c.config.audio.sampleCount = rate / 2;
        c.config.audio.framesPerBuffer = rate / 20 > 0 ? rate / 20 : 1;
        cases.push_back(c);
    };
    audio("pcm8-mono-8000", 8000, 1, 8, false, false);
    audio("pcm16-stereo-96000", 96000, 2, 16, false, false);
    audio("pcm24-six-48000-extensible", 48000, 6, 24, false, true);
    audio("pcm32-mono-192000", 192000, 1, 32, false, false);
    audio("float-eight-22050-extensible", 22050, 8, 32, true, true);
    audio("pcm16-mono-1000", 1000, 1, 16, false, false);
    audio("pcm16-mono-40", 40, 1, 16, false, false);
    audio("pcm8-mono-384000", 384000, 1, 8, false, false);
    // Coded audio holds at most eight channels, uncompressed PCM rates below 65536 Hz;
    // past those the run fails with QT3GP_E_TRACK_REFUSED.
    audio("pcm16-64-channels-8000-uncompressed", 8000, 64, 16, false, false, true);
    audio("pcm16-three-65535-uncompressed", 65535, 3, 16, false, false, true);
    return cases;
}

class SinkTakenTypeTest : public ::testing::TestWithParam<TypeCase> {};

TEST_P(SinkTakenTypeTest, BecomesATrack)
{
    const TypeCase& c = GetParam();
    const bool video = c.config.video.enabled;
    Graph graph(c.config);
    ASSERT_TRUE(graph.Ready());
    const std::string base = MediaDirectory() + "\\taken-" + c.name;
    if (c.rawCodecs) {
        ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
    }
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    CComRef<IPin> out, in;
    ASSERT_EQ(graph.Source()->FindPin(video ? L"Video Out" : L"Audio Out", out.Out()), S_OK);
    ASSERT_EQ(graph.Filter()->FindPin(video ? L"Video In" : L"Audio In", in.Out()), S_OK);
    CComRef<IEnumMediaTypes> types;
    ASSERT_EQ(out->EnumMediaTypes(types.Out()), S_OK);
    AM_MEDIA_TYPE* offered = nullptr;
    ASSERT_EQ(types->Next(1, &offered, nullptr), S_OK);
    const HRESULT accepted = in->QueryAccept(offered);
    DeleteMediaType(offered);
    ASSERT_EQ(accepted, S_OK) << "the pins take this type";
    ASSERT_EQ(graph.AddAndConnect(video, !video), S_OK);
    GraphResult result = graph.RunToCompletion(30000);
    EXPECT_EQ(result.completions, 1);
    EXPECT_EQ(result.stop, S_OK);
    EXPECT_NE(GetFileAttributesA((base + ".3gp").c_str()), INVALID_FILE_ATTRIBUTES);
    WriteText(base + ".probe", std::string("streams.stream.0.codec_type=\"") + (video ? "video" : "audio") +
                                   "\"\nformat.nb_streams=1\n");
}

INSTANTIATE_TEST_SUITE_P(Types, SinkTakenTypeTest, ::testing::ValuesIn(TakenTypes()),
                         [](const ::testing::TestParamInfo<TypeCase>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == '-')
                                     ch = '_';
                             return name;
                         });

TEST(SinkGraph, TypesTheExportCannotWriteAreRefusedAtConnection)
{
    auto edited = [](CMediaType type, void (*edit)(WAVEFORMATEX&)) {
        edit(*reinterpret_cast<WAVEFORMATEX*>(type.pbFormat));
        return type;
    };
    struct Case {
        const char* name;
        CMediaType type;
        const wchar_t* pin;
    } cases[] = {
        {"12-bit PCM", PcmType(44100, 2, 12), L"Audio In"},
        {"no channels", PcmType(44100, 0, 16), L"Audio In"},
        {"0 Hz", PcmType(0, 2, 16), L"Audio In"},
        {"a block size of another layout", edited(PcmType(44100, 2, 16), [](WAVEFORMATEX& w) { w.nBlockAlign = 2; }),
         L"Audio In"},
        {"a byte rate of another rate",
         edited(PcmType(44100, 2, 16), [](WAVEFORMATEX& w) { w.nAvgBytesPerSec = 48000 * 4; }), L"Audio In"},
        {"RGB32 0x0", VideoType(MEDIASUBTYPE_RGB32, 32, 0, 0), L"Video In"},
        {"RGB24 taller than 16 bits", VideoType(MEDIASUBTYPE_RGB24, 24, 4, 40000), L"Video In"},
        {"audio on the video pin", PcmType(44100, 2, 16), L"Video In"},
    };
    for (const Case& c : cases) {
        HandFedGraph graph(c.type, 4096, c.pin);
        ASSERT_TRUE(graph.Ready()) << c.name;
        EXPECT_EQ(graph.In()->QueryAccept(&c.type), S_FALSE) << c.name;
        EXPECT_EQ(graph.In()->ReceiveConnection(nullptr, &c.type), E_POINTER) << c.name;
        EXPECT_EQ(graph.Connect(&c.type), VFW_E_TYPE_NOT_ACCEPTED) << c.name;
        // Without a type named, none of upstream's is acceptable.
        EXPECT_EQ(graph.Connect(), VFW_E_NO_ACCEPTABLE_TYPES) << c.name;
        CComRef<IPin> peer;
        EXPECT_EQ(graph.In()->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED) << c.name;
    }
}

// A sample that carries a new type: a connected pin takes one whose frames join the
// track, and refuses, in QueryAccept and in Receive, one they could not join, so that
// upstream keeps its type or hears the refusal. Either way no frame is lost.
struct ChangeCase {
    const char* name;
    CMediaType type;
    HRESULT accepted;
    bool topDown;
    LONG rowPixels;
};

TEST(SinkGraph, FormatChangesKeepEveryFrame)
{
    ChangeCase cases[] = {
        {"same-again", Rgb32(), S_OK, false, kWidth},
        {"top-down", Rgb32(-kHeight), S_OK, true, kWidth},
        {"wider-rows", Rgb32(kHeight, 128), S_OK, false, 128},
        {"smaller", VideoType(MEDIASUBTYPE_RGB32, 32, kWidth / 2, kHeight / 2), S_FALSE, false, kWidth},
        {"larger", VideoType(MEDIASUBTYPE_RGB32, 32, kWidth * 2, kHeight * 2), S_FALSE, false, kWidth},
        {"rgb24", VideoType(MEDIASUBTYPE_RGB24, 24, kWidth, kHeight), S_FALSE, false, kWidth},
        {"yuy2", VideoType(MEDIASUBTYPE_YUY2, 16, kWidth, kHeight), S_FALSE, false, kWidth},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string base = MediaDirectory() + "\\change-" + c.name;
        HandFedGraph graph(Rgb32(), 128 * kHeight * 4);
        ASSERT_TRUE(graph.Ready());
        ASSERT_EQ(graph.Export().SelectRawCodecs(), S_OK);
        ASSERT_EQ(graph.Export().SetFileName(base + ".3gp"), S_OK);
        ASSERT_EQ(graph.Connect(), S_OK);
        EXPECT_EQ(graph.In()->QueryAccept(&c.type), c.accepted);
        ASSERT_TRUE(SUCCEEDED(graph.Run()));
        std::vector<unsigned char> decoded;
        for (int n = 0; n < 10; ++n) {
            const bool changed = n >= 5 && c.accepted == S_OK;
            const REFERENCE_TIME start = n * kFrameTime;
            const AM_MEDIA_TYPE* attached = n == 5 ? &c.type : nullptr;
            if (n == 5 && c.accepted != S_OK) {
                EXPECT_EQ(graph.Source().Send(Frame(n), start, start + kFrameTime, attached), VFW_E_INVALIDMEDIATYPE);
                attached = nullptr;
            }
            ASSERT_EQ(graph.Source().Send(changed ? Frame(n, c.topDown, c.rowPixels) : Frame(n), start,
                                          start + kFrameTime, attached),
                      S_OK)
                << "frame " << n;
            AppendDecoded(n, decoded);
        }
        EXPECT_EQ(graph.Source().EndOfStream(), S_OK);
        EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 30000, true), 1);
        EXPECT_EQ(graph.Stop(), S_OK);
        WriteFile(base + ".video.rgb24", decoded);
        WriteText(base + ".probe", "streams.stream.0.nb_frames=\"10\"\nstreams.stream.0.width=96\n"
                                   "streams.stream.0.height=64\nformat.nb_streams=1\n");
    }
}

// A flush throws away what is in flight, its end of stream included: the stream goes
// on after EndFlush, and the run completes at the end that follows.
TEST(SinkGraph, EndOfStreamInsideAFlushEndsNothing)
{
    const std::string base = MediaDirectory() + "\\flushed-end";
    HandFedGraph graph(Rgb32(), kWidth * kHeight * 4);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Export().SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.Export().SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    std::vector<unsigned char> decoded;
    for (int n = 0; n < 3; ++n) {
        ASSERT_EQ(graph.Source().Send(Frame(n), n * kFrameTime, (n + 1) * kFrameTime), S_OK);
        AppendDecoded(n, decoded);
    }
    EXPECT_EQ(graph.Source().BeginFlush(), S_OK);
    EXPECT_EQ(graph.Source().Send(Frame(3), 3 * kFrameTime, 4 * kFrameTime), S_FALSE) << "flushing";
    EXPECT_EQ(graph.Source().EndOfStream(), S_OK);
    EXPECT_EQ(graph.Source().EndFlush(), S_OK);
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 1500), 0) << "the run is not over";
    for (int n = 3; n < 6; ++n) {
        ASSERT_EQ(graph.Source().Send(Frame(n), n * kFrameTime, (n + 1) * kFrameTime), S_OK);
        AppendDecoded(n, decoded);
    }
    EXPECT_EQ(graph.Source().EndOfStream(), S_OK);
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 30000, true), 1);
    EXPECT_EQ(graph.Stop(), S_OK);
    WriteFile(base + ".video.rgb24", decoded);
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"6\"\nformat.nb_streams=1\n");
}

// With no pin connected there is nothing to write: every Run completes at once, exactly
// once, and no file is made.
TEST(SinkGraph, RunWithoutConnectionsCompletesOnceEachTime)
{
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "qt3gp-unconnected.3gp";
    DeleteFileA(path.c_str());
    Graph graph;
    ASSERT_TRUE(graph.Filter() != nullptr);
    ASSERT_EQ(graph.Builder()->AddFilter(graph.Filter(), L"Export"), S_OK);
    ASSERT_EQ(graph.SetFileName(path), S_OK);
    for (int cycle = 0; cycle < 3; ++cycle) {
        ASSERT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Run))) << cycle;
        EXPECT_EQ(CompletionsWithin(graph.Builder(), 2000, true), 1) << cycle;
        ASSERT_TRUE(SUCCEEDED(graph.Control(cycle == 1 ? &IMediaControl::Pause : &IMediaControl::Stop))) << cycle;
    }
    EXPECT_EQ(graph.Control(&IMediaControl::Stop), S_OK);
    EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES);
}

// A live source sends while the graph runs, at the pace of the graph's clock, and
// nothing while paused: five pauses leave the file as a plain run writes it.
DWORD WINAPI SendLive(LPVOID context)
{
    CHandFedSource& source = *static_cast<CHandFedSource*>(context);
    const REFERENCE_TIME frameTime = 666667;
    for (int n = 0; n < 60;) {
        REFERENCE_TIME now = 0;
        if (!source.Running() || FAILED(source.Now(now)) || now < n * frameTime) {
            Sleep(2);
            continue;
        }
        if (source.Send(Frame(n % 10), n * frameTime, (n + 1) * frameTime) != S_OK)
            return 1;
        ++n;
    }
    source.EndOfStream();
    return 0;
}

TEST(SinkGraph, PausesOfALiveSourceKeepTheTimeline)
{
    const std::string base = MediaDirectory() + "\\paused-live";
    HandFedGraph graph(Rgb32(), kWidth * kHeight * 4);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Export().SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    HANDLE thread = CreateThread(nullptr, 0, SendLive, &graph.Source(), 0, nullptr);
    ASSERT_NE(thread, nullptr);
    for (int cycle = 0; cycle < 5; ++cycle) {
        Sleep(400);
        EXPECT_TRUE(SUCCEEDED(graph.Export().Control(&IMediaControl::Pause)));
        Sleep(200);
        EXPECT_TRUE(SUCCEEDED(graph.Run()));
    }
    EXPECT_EQ(WaitForSingleObject(thread, 30000), WAIT_OBJECT_0);
    DWORD sent = 1;
    GetExitCodeThread(thread, &sent);
    CloseHandle(thread);
    EXPECT_EQ(sent, 0u) << "every frame was taken";
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 30000, true), 1);
    EXPECT_EQ(graph.Stop(), S_OK);
    // The type says 25 frames a second: the 60 frames go onto H.263's 15000/1001 grid.
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"60\"\nstreams.stream.0.duration=\"4.004000\"\n"
                               "format.nb_streams=1\n");
}

// Connections as IPin documents them: one peer at a time, none of the same direction,
// no change while the graph runs.
TEST(SinkGraph, ConnectionErrorsAnswerAsDocumented)
{
    HandFedGraph graph(Rgb32(), kWidth * kHeight * 4);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Connect(), S_OK);
    CComRef<IPin> out, audio, peer;
    ASSERT_EQ(graph.In()->ConnectedTo(out.Out()), S_OK);
    AM_MEDIA_TYPE agreed = {};
    ASSERT_EQ(graph.In()->ConnectionMediaType(&agreed), S_OK);
    EXPECT_TRUE(agreed.subtype == MEDIASUBTYPE_RGB32);
    EXPECT_EQ(graph.In()->ReceiveConnection(out.Get(), &agreed), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(graph.Connect(), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(graph.Export().Filter()->FindPin(L"Audio In", audio.Out()), S_OK);
    const CMediaType pcm = PcmType(44100, 2, 16);
    EXPECT_EQ(audio->ReceiveConnection(graph.In(), &pcm), VFW_E_INVALID_DIRECTION) << "two input pins";
    EXPECT_EQ(audio->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);

    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_EQ(graph.In()->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(audio->ReceiveConnection(out.Get(), &pcm), VFW_E_NOT_STOPPED);
    EXPECT_EQ(graph.In()->ConnectedTo(peer.Out()), S_OK) << "still connected";
    EXPECT_EQ(graph.Stop(), S_OK);
    FreeMediaType(agreed);

    EXPECT_EQ(graph.In()->Disconnect(), S_OK);
    EXPECT_EQ(graph.In()->Disconnect(), S_FALSE);
    EXPECT_EQ(graph.In()->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
}

// Samples follow the state: taken while paused and running, refused inside a flush and
// taken again after it; Stop ends the run with what was taken.
TEST(SinkGraph, SamplesFollowTheStates)
{
    const std::string base = MediaDirectory() + "\\states";
    HandFedGraph graph(Rgb32(), kWidth * kHeight * 4);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Export().SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.Export().SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    FILTER_STATE state = State_Running;
    std::vector<unsigned char> decoded;
    auto send = [&](int n) { return graph.Source().Send(Frame(n), n * kFrameTime, (n + 1) * kFrameTime); };
    ASSERT_TRUE(SUCCEEDED(graph.Export().Control(&IMediaControl::Pause)));
    ASSERT_EQ(graph.Export().Filter()->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(send(0), S_OK) << "paused";
    AppendDecoded(0, decoded);
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    ASSERT_EQ(graph.Export().Filter()->GetState(1000, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    EXPECT_EQ(send(1), S_OK) << "running";
    AppendDecoded(1, decoded);
    EXPECT_EQ(graph.Source().BeginFlush(), S_OK);
    EXPECT_EQ(send(2), S_FALSE) << "flushing";
    EXPECT_EQ(graph.Source().EndFlush(), S_OK);
    EXPECT_EQ(send(2), S_OK) << "after the flush";
    AppendDecoded(2, decoded);
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 300), 0) << "no end of stream yet";
    EXPECT_EQ(graph.Stop(), S_OK);
    ASSERT_EQ(graph.Export().Filter()->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    WriteFile(base + ".video.rgb24", decoded);
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"3\"\nformat.nb_streams=1\n");
}

// What the pins take but the chosen codec cannot hold fails the run, loudly: the graph
// hears QT3GP_E_TRACK_REFUSED and no completion, and no file is left at the path.
TEST(SinkGraph, TracksTheCodecsCannotHoldFailTheRun)
{
    struct Case {
        const char* name;
        bool video;
        TestSourceConfig config;
        bool rawCodecs;
    };
    TestSourceConfig strip;
    strip.audio.enabled = false;
    strip.video.width = 4000;
    strip.video.height = 2;
    strip.video.frameCount = 5;
    TestSourceConfig manyChannels;
    manyChannels.video.enabled = false;
    manyChannels.audio.samplesPerSecond = 8000;
    manyChannels.audio.channels = 64;
    manyChannels.audio.sampleCount = 4000;
    manyChannels.audio.framesPerBuffer = 400;
    TestSourceConfig fastPcm = manyChannels;
    fastPcm.audio.samplesPerSecond = 65536;
    fastPcm.audio.channels = 1;
    const Case cases[] = {
        {"a 4000x2 picture for H.263", true, strip, false},
        {"64 channels for AAC", false, manyChannels, false},
        {"65536 Hz uncompressed", false, fastPcm, true},
    };
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "qt3gp-refused-track.3gp";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Graph graph(c.config);
        ASSERT_TRUE(graph.Ready());
        if (c.rawCodecs) {
            ASSERT_EQ(graph.SelectRawCodecs(), S_OK);
        }
        ASSERT_EQ(graph.SetFileName(path), S_OK);
        ASSERT_EQ(graph.AddAndConnect(c.video, !c.video), S_OK);
        CComRef<IMediaEvent> events;
        graph.Builder()->QueryInterface(IID_IMediaEvent, events.OutVoid());
        ASSERT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Run)));
        HRESULT aborted = S_OK;
        int completions = 0;
        for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 20000 && aborted == S_OK;) {
            long code;
            LONG_PTR first, second;
            if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
                Sleep(10);
                continue;
            }
            if (code == EC_ERRORABORT)
                aborted = static_cast<HRESULT>(first);
            completions += code == EC_COMPLETE;
            events->FreeEventParams(code, first, second);
        }
        EXPECT_EQ(aborted, QT3GP_E_TRACK_REFUSED);
        completions += CompletionsWithin(graph.Builder(), 500);
        EXPECT_EQ(completions, 0);
        EXPECT_EQ(graph.Control(&IMediaControl::Stop), S_OK);
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "a failed run leaves no file";
        DeleteFileA(path.c_str());
    }
}

// As Windows' file writer does: a stream that ends while the graph is paused completes
// when the graph runs, not before.
TEST(SinkGraph, EndOfStreamWhilePausedCompletesAtRun)
{
    const std::string base = MediaDirectory() + "\\paused-end";
    HandFedGraph graph(Rgb32(), kWidth * kHeight * 4);
    ASSERT_TRUE(graph.Ready());
    ASSERT_EQ(graph.Export().SelectRawCodecs(), S_OK);
    ASSERT_EQ(graph.Export().SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.Connect(), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Export().Control(&IMediaControl::Pause)));
    std::vector<unsigned char> decoded;
    for (int n = 0; n < 2; ++n) {
        ASSERT_EQ(graph.Source().Send(Frame(n), n * kFrameTime, (n + 1) * kFrameTime), S_OK);
        AppendDecoded(n, decoded);
    }
    EXPECT_EQ(graph.Source().EndOfStream(), S_OK);
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 2000), 0) << "paused";
    ASSERT_TRUE(SUCCEEDED(graph.Run()));
    EXPECT_EQ(CompletionsWithin(graph.Export().Builder(), 10000, true), 1);
    EXPECT_EQ(graph.Stop(), S_OK);
    WriteFile(base + ".video.rgb24", decoded);
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"2\"\nformat.nb_streams=1\n");
}
