// The test source and a recording renderer, both on our base classes, in Wine's filter
// graph manager.
#include <gtest/gtest.h>

#include "tests/platform/directshow/RecordingSink.h"
#include "tests/platform/directshow/StreamCheck.h"
#include "tests/platform/directshow/TestGraph.h"
#include "tests/support/ComEnvironment.h"
#include "tools/testsource/TestSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// The longest stream here lasts 4 s, so this limit is reached only when the graph hangs.
constexpr DWORD kCompletionLimitMs = 30000;
// Turns a deadlock in Stop into a failed test instead of a test run that does not end.
constexpr DWORD kStopLimitMs = 10000;
// REFERENCE_TIME counts units of 100 ns, so 10,000,000 of them make one second.
constexpr REFERENCE_TIME kSecond = 10000000;

// Holds one source, one sink and the graph that joins them. The usual order is Build, run,
// StopPromptly, then a look at the records, which stay readable after the stop because the fixture
// keeps its own reference to the sink.
class GraphTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A test can fail before the graph exists, or leave an empty one behind, so the control
        // interface may be null. Stopping comes before the release so that no streaming thread is
        // still delivering to the sink.
        if (graph.control)
            graph.control->Stop();
        if (sink != nullptr)
            sink->Release();
    }

    // Puts both filters into a new graph and connects the enabled streams, video to input pin 0
    // and audio to pin 1. A disabled stream leaves its input pin unconnected, and the sink has to
    // complete without it. The helpers return void because the ASSERT macros require it.
    void Build(const TestSourceConfig& sourceConfig, const SinkOptions& options = SinkOptions())
    {
        // Kept so that a test can build its expected streams from the same settings after the run.
        config = sourceConfig;
        ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
        ASSERT_EQ(CRecordingSink::Create(options, &sink), S_OK);
        ASSERT_TRUE(graph.Create());
        ASSERT_EQ(graph.Add(source.Get(), L"Test Source"), S_OK);
        ASSERT_EQ(graph.Add(sink, L"Recording Sink"), S_OK);
        if (config.video.enabled) {
            ASSERT_EQ(graph.Connect(FindPin(source.Get(), L"Video Out").Get(), sink->InputPin(0)), S_OK);
        }
        if (config.audio.enabled) {
            ASSERT_EQ(graph.Connect(FindPin(source.Get(), L"Audio Out").Get(), sink->InputPin(1)), S_OK);
        }
    }

    // Returns with the graph still in the running state, since EC_COMPLETE does not stop it;
    // callers follow with StopPromptly.
    void RunToCompletion()
    {
        ASSERT_EQ(graph.control->Run(), S_OK);
        ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));
    }

    void StopPromptly()
    {
        // Starts as a failure so that S_OK can only come from the Stop call itself.
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(graph.StopWithin(kStopLimitMs, &hr)) << "Stop did not return";
        EXPECT_EQ(hr, S_OK);
    }

    // Both helpers return a copy, so a test may cut samples out of its record without touching the
    // sink, and a later call shows what has arrived since.
    PinRecord Video() const { return sink->Pin(0)->Record(); }
    PinRecord Audio() const { return sink->Pin(1)->Record(); }

    TestSourceConfig config;
    CComRef<IBaseFilter> source;
    // A plain pointer that owns the reference from Create. TearDown releases it; a test that
    // builds more than once must release it and set it to null before the next Build.
    CRecordingSink* sink = nullptr;
    CTestGraph graph;
};

// One row of the table below: a source setup and the end times expected from it.
struct GraphCase {
    const char* name;
    TestSourceConfig config;
    // Where each stream ends on the timeline, worked out by hand.
    REFERENCE_TIME videoEnd;
    // An end time is compared only when its stream is enabled, so a disabled one simply has 0
    // here.
    REFERENCE_TIME audioEnd;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in failure messages;
// without it the struct would appear as raw bytes.
void PrintTo(const GraphCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from the default settings and lets the caller change some of them, so a table row shows
// only what sets it apart. Lambdas without captures convert to the plain function pointer.
TestSourceConfig Config(void (*change)(TestSourceConfig&))
{
    TestSourceConfig config;
    change(config);
    return config;
}

// By default the video has 50 frames at 25 a second and the audio runs at 44100 a second, both
// lasting 2 s. The end times are written out as numbers, not computed from the configuration, so
// that an error in the stream's own arithmetic shows up.
const GraphCase kGraphCases[] = {
    {"BothPins", Config([](TestSourceConfig&) {}), 2 * kSecond, 2 * kSecond},
    {"AudioOnly", Config([](TestSourceConfig& c) { c.video.enabled = false; }), 0, 2 * kSecond},
    {"VideoOnly", Config([](TestSourceConfig& c) { c.audio.enabled = false; }), 2 * kSecond, 0},
    {"AudioHalfASecondLate",
     Config([](TestSourceConfig& c) {
         // The audio starts at 0.5 s and 44100 samples last 1 s, so it ends at 1.5 s, or
         // 15,000,000 units.
         c.audio.startOffset = kSecond / 2;
         c.audio.sampleCount = 44100;
     }),
     2 * kSecond, 15000000},
    {"TopDown", Config([](TestSourceConfig& c) { c.video.topDown = true; }), 2 * kSecond, 2 * kSecond},
    {"VideoInfo2",
     Config([](TestSourceConfig& c) {
         c.video.videoInfo2 = true;
         c.video.width = 176;
         c.video.height = 144;
     }),
     2 * kSecond, 2 * kSecond},
    {"DifferentLengths",
     Config([](TestSourceConfig& c) {
         // 10 frames at 25 a second last 0.4 s, or 4,000,000 units, and 132300 / 44100 gives 3 s.
         // The video pin ends long before the audio pin, so completion has to wait for the second
         // one.
         c.video.frameCount = 10;
         c.audio.sampleCount = 132300;
     }),
     4000000, 3 * kSecond},
    {"NtscAndEightBitMono",
     Config([](TestSourceConfig& c) {
         // 30 frames of 1001/30000 s last 1.001 s, or 10,010,000 units. The audio lasts 11025 /
         // 22050 = 0.5 s and fills exactly five buffers of 2205.
         c.video.framesPerSecondNumerator = 30000;
         c.video.framesPerSecondDenominator = 1001;
         c.video.frameCount = 30;
         c.audio.samplesPerSecond = 22050;
         c.audio.channels = 1;
         c.audio.bitsPerSample = 8;
         c.audio.sampleCount = 11025;
         c.audio.framesPerBuffer = 2205;
     }),
     10010000, 5000000},
};

// Adds the table row as a parameter to the graph fixture, which TEST_P needs.
class GraphCaseTest : public GraphTest, public ::testing::WithParamInterface<GraphCase> {};

}  // namespace

TEST_P(GraphCaseTest, EverySampleArrivesAndTheGraphCompletesOnce)
{
    const GraphCase& c = GetParam();
    Build(c.config);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));
    // The renderer reports completion only after every connected pin has ended.
    EXPECT_EQ(Video().endOfStreams, c.config.video.enabled ? 1 : 0);
    EXPECT_EQ(Audio().endOfStreams, c.config.audio.enabled ? 1 : 0);
    // WaitFor has already accounted for the expected completion, so one counted here would be a
    // second.
    EXPECT_EQ(graph.CountEvents(EC_COMPLETE, 300), 0);
    EXPECT_EQ(sink->CompletionsSent(), 1);
    // Stopping first means no more samples can arrive, so the records read below are final.
    StopPromptly();

    if (c.config.video.enabled) {
        PinRecord video = Video();
        CTestVideoStream stream(c.config.video);
        // The type the pin recorded is compared with the one offered by a separate stream object
        // made from the same settings.
        EXPECT_TRUE(video.type == [&] {
            CMediaType offered;
            stream.GetMediaType(&offered);
            return offered;
        }());
        ExpectStream(video, stream);
        ASSERT_FALSE(video.samples.empty());
        EXPECT_EQ(video.samples.front().start, c.config.video.startOffset);
        EXPECT_EQ(video.samples.back().stop, c.videoEnd);
        // Sample k must carry the number k in its picture, which reveals lost, repeated or swapped
        // frames even where the sample count and times look right. The row order matters for
        // finding the number, hence the topDown argument.
        for (size_t k = 0; k < video.samples.size(); ++k)
            EXPECT_EQ(CounterOf(video.samples[k], c.config.video.width, c.config.video.height, c.config.video.topDown),
                      static_cast<LONGLONG>(k));
        EXPECT_EQ(video.newSegments, 1);
        EXPECT_EQ(video.segmentStart, 0);
    } else {
        EXPECT_TRUE(Video().samples.empty());
    }
    if (c.config.audio.enabled) {
        PinRecord audio = Audio();
        CTestAudioStream stream(c.config.audio);
        ExpectStream(audio, stream);
        ASSERT_FALSE(audio.samples.empty());
        EXPECT_EQ(audio.samples.front().start, c.config.audio.startOffset);
        EXPECT_EQ(audio.samples.back().stop, c.audioEnd);
        size_t bytes = 0;
        for (const ReceivedSample& sample : audio.samples)
            bytes += sample.bytes.size();
        // The total does not depend on how the audio was cut into buffers. For the 8-bit mono case
        // it is 11025 * 1 * (8 / 8) = 11025 bytes.
        EXPECT_EQ(bytes, static_cast<size_t>(c.config.audio.sampleCount) * c.config.audio.channels *
                             (c.config.audio.bitsPerSample / 8));
    } else {
        EXPECT_TRUE(Audio().samples.empty());
    }
}

// The row's name becomes part of the test name, so it must be unique in the table and hold only
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Graphs, GraphCaseTest, ::testing::ValuesIn(kGraphCases),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });

TEST_F(GraphTest, ConnectionAgreesOnTheSourceTypeAtBothEnds)
{
    Build(TestSourceConfig());
    CComRef<IPin> videoOut = FindPin(source.Get(), L"Video Out");
    CComRef<IPin> peer;
    // Each end is asked for its peer, because the two pins store the connection separately and
    // could disagree.
    ASSERT_EQ(sink->InputPin(0)->ConnectedTo(peer.Out()), S_OK);
    EXPECT_EQ(peer.Get(), videoOut.Get());
    ASSERT_EQ(videoOut->ConnectedTo(peer.Out()), S_OK);
    EXPECT_EQ(peer.Get(), sink->InputPin(0));

    CMediaType atOutput;
    CMediaType atInput;
    ASSERT_EQ(videoOut->ConnectionMediaType(&atOutput), S_OK);
    ASSERT_EQ(sink->InputPin(0)->ConnectionMediaType(&atInput), S_OK);
    EXPECT_TRUE(atOutput == atInput);
    EXPECT_EQ(atInput.formattype, FORMAT_VideoInfo);

    // A second connection and a disconnection while running are refused.
    EXPECT_EQ(graph.Connect(videoOut.Get(), sink->InputPin(1)), VFW_E_ALREADY_CONNECTED);
    ASSERT_EQ(graph.control->Pause(), S_OK);
    // Paused is already enough for the refusal: the pin demands a stopped filter, not merely one
    // that is not running.
    EXPECT_EQ(sink->InputPin(0)->Disconnect(), VFW_E_NOT_STOPPED);
    StopPromptly();
    EXPECT_EQ(graph.graph->Disconnect(sink->InputPin(0)), S_OK);
    EXPECT_EQ(sink->InputPin(0)->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(peer.Get(), nullptr);
    // Disconnecting a pin that has no connection is not an error; S_FALSE says there was nothing
    // to undo.
    EXPECT_EQ(sink->InputPin(0)->Disconnect(), S_FALSE);
}

// Does the steps of Build by hand, since Build insists that the connection succeeds. The source
// offers only video while input pin 0 is limited to audio, so they have no type in common.
TEST_F(GraphTest, RefusedTypesLeaveBothPinsUnconnected)
{
    TestSourceConfig only;
    only.audio.enabled = false;
    SinkOptions options;
    options.majorTypes[0] = MEDIATYPE_Audio;
    ASSERT_EQ(CTestSource::Create(only, source.Out()), S_OK);
    ASSERT_EQ(CRecordingSink::Create(options, &sink), S_OK);
    ASSERT_TRUE(graph.Create());
    ASSERT_EQ(graph.Add(source.Get(), L"Test Source"), S_OK);
    ASSERT_EQ(graph.Add(sink, L"Recording Sink"), S_OK);
    CComRef<IPin> videoOut = FindPin(source.Get(), L"Video Out");
    // Any failure code will do here. What counts is the state afterwards: neither pin may keep a
    // half-made connection.
    EXPECT_TRUE(FAILED(graph.Connect(videoOut.Get(), sink->InputPin(0))));
    CComRef<IPin> peer;
    EXPECT_EQ(videoOut->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(sink->InputPin(0)->ConnectedTo(peer.Out()), VFW_E_NOT_CONNECTED);
    CMediaType video;
    CMediaType audio;
    // These streams stand outside the graph and serve only to produce types. The audio settings
    // still describe a format although the source has its audio switched off.
    ASSERT_TRUE(CTestVideoStream(only.video).GetMediaType(&video));
    ASSERT_TRUE(CTestAudioStream(only.audio).GetMediaType(&audio));
    // S_FALSE is a success code to the FAILED macro, so a refusal has to be recognised by
    // comparing the exact value.
    EXPECT_EQ(sink->InputPin(0)->QueryAccept(&video), S_FALSE);
    EXPECT_EQ(sink->InputPin(0)->QueryAccept(&audio), S_OK);
}

TEST_F(GraphTest, AllocatorFollowsTheInputPinsRequirements)
{
    SinkOptions options;
    options.requirements.cBuffers = 6;
    options.requirements.cbAlign = 16;
    options.requirements.cbPrefix = 0;
    Build(TestSourceConfig(), options);
    for (int pin = 0; pin < 2; ++pin) {
        PinRecord record = sink->Pin(pin)->Record();
        // The source's own allocator, taken without asking for the input pin's.
        ASSERT_NE(record.notifiedAllocator, nullptr);
        EXPECT_EQ(record.offeredAllocator, nullptr);
        // An allocator may provide more buffers than requested, so the count is a lower bound,
        // while the alignment must be the requested one.
        EXPECT_GE(record.notifiedProperties.cBuffers, 6);
        EXPECT_EQ(record.notifiedProperties.cbAlign, 16);
    }
    // One default picture of 160 by 120 at 4 bytes a pixel needs 76,800 bytes; an audio buffer of
    // 4410 samples at 4 bytes each needs 17,640.
    EXPECT_GE(Video().notifiedProperties.cbBuffer, 160 * 120 * 4);
    EXPECT_GE(Audio().notifiedProperties.cbBuffer, 4410 * 4);
    RunToCompletion();
    StopPromptly();
    ExpectStream(Video(), CTestVideoStream(config.video));
}

TEST_F(GraphTest, SourceTakesTheInputPinsAllocatorWhenItsOwnIsRefused)
{
    SinkOptions options;
    // Makes the sink turn down the source's own allocator, so the source has to fall back on the
    // one the input pin offers.
    options.systemAllocatorOnly = true;
    options.requirements.cBuffers = 3;
    options.requirements.cbAlign = 8;
    Build(TestSourceConfig(), options);
    for (int pin = 0; pin < 2; ++pin) {
        PinRecord record = sink->Pin(pin)->Record();
        ASSERT_NE(record.offeredAllocator, nullptr);
        // The same pointer on both sides shows that the allocator agreed on is the offered one,
        // not a third.
        EXPECT_EQ(record.notifiedAllocator, record.offeredAllocator);
        EXPECT_GE(record.notifiedProperties.cBuffers, 3);
        EXPECT_EQ(record.notifiedProperties.cbAlign, 8);
    }
    RunToCompletion();
    StopPromptly();
    ExpectStream(Video(), CTestVideoStream(config.video));
    ExpectStream(Audio(), CTestAudioStream(config.audio));
}

TEST_F(GraphTest, StateChangesReachBothFiltersAndTheirPins)
{
    Build(TestSourceConfig());
    // Starts with a value other than the expected one, so that a GetState that writes nothing is
    // noticed.
    FILTER_STATE state = State_Running;
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);

    ASSERT_EQ(graph.control->Pause(), S_OK);
    // With a timeout of 0, S_OK means the change is already complete; a filter still waiting for
    // data would answer VFW_S_STATE_INTERMEDIATE.
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(source->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // A second Pause activates nothing again.
    ASSERT_EQ(graph.control->Pause(), S_OK);
    EXPECT_EQ(Video().activations, 1);
    EXPECT_EQ(Audio().activations, 1);

    ASSERT_EQ(graph.control->Run(), S_OK);
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    CComRef<IReferenceClock> clock;
    // Nobody in this test sets a clock; the graph manager hands one to the filters, and the stream
    // time is measured against it.
    ASSERT_EQ(sink->GetSyncSource(clock.Out()), S_OK);
    ASSERT_TRUE(clock);
    REFERENCE_TIME streamTime = -1;
    EXPECT_EQ(sink->StreamTime(streamTime), S_OK);
    // The graph may set its start time slightly in the future, so the stream time can still be
    // below zero just after Run. One second of lead is allowed.
    EXPECT_GE(streamTime, -kSecond);
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));

    StopPromptly();
    EXPECT_EQ(sink->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(Video().deactivations, 1);
    EXPECT_EQ(Audio().deactivations, 1);

    // Stopped, a pin refuses samples.
    EXPECT_EQ(sink->Pin(0)->CheckStreaming(), VFW_E_WRONG_STATE);
}

TEST_F(GraphTest, StopReturnsWhileReceiveIsBlocked)
{
    SinkOptions options;
    // Samples count from 0, so the fourth one blocks inside Receive, and four are recorded.
    options.blockAt = 3;
    TestSourceConfig only;
    only.audio.enabled = false;
    Build(only, options);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // Without this wait Stop could come before the sink blocks, and the test would pass without
    // trying the case it is about.
    ASSERT_TRUE(sink->Pin(0)->WaitUntilBlocked(kStopLimitMs));
    StopPromptly();
    // The blocked sample was the last one: the source stopped pushing.
    EXPECT_EQ(Video().samples.size(), 4u);
    EXPECT_EQ(Video().endOfStreams, 0);
}

TEST_F(GraphTest, StopReturnsWhileTheSourceWaitsForBuffers)
{
    SinkOptions options;
    // The sink keeps the samples it gets, so their buffers do not return to the allocator and the
    // source ends up waiting for a free one. Stop must wake that wait as well.
    options.holdSamples = true;
    Build(TestSourceConfig(), options);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(sink->Pin(0)->WaitUntilBlocked(kStopLimitMs));
    ASSERT_TRUE(sink->Pin(1)->WaitUntilBlocked(kStopLimitMs));
    StopPromptly();
    // How many samples arrive depends on the number of buffers agreed on, so the test only
    // requires that the stream was cut short.
    EXPECT_LT(Video().samples.size(), static_cast<size_t>(config.video.frameCount));
}

TEST_F(GraphTest, RefusedSamplesEndTheStreamWithoutEndOfStream)
{
    SinkOptions options;
    options.receiveAnswer = E_FAIL;
    Build(TestSourceConfig(), options);
    ASSERT_EQ(graph.control->Run(), S_OK);
    EXPECT_EQ(graph.CountEvents(EC_COMPLETE, 1000), 0);
    StopPromptly();
    // A refused sample is still recorded, so a count of 1 means the source sent nothing more after
    // the first failure.
    EXPECT_EQ(Video().samples.size(), 1u);
    EXPECT_EQ(Audio().samples.size(), 1u);
    EXPECT_EQ(Video().endOfStreams, 0);
}

TEST_F(GraphTest, GraphSeekingReachesTheSourceThroughThePassThrough)
{
    TestSourceConfig longerAudio;
    // 3 s of audio against 2 s of video: the duration that comes back tells which pin's peer was
    // asked.
    longerAudio.audio.sampleCount = 3 * 44100;
    for (int seekingPin : {0, 1}) {
        SinkOptions options;
        options.seekingPin = seekingPin;
        Build(longerAudio, options);
        // The graph asks the renderer, whose pass-through asks the chosen pin's peer.
        LONGLONG duration = 0;
        EXPECT_EQ(graph.seeking->GetDuration(&duration), S_OK);
        EXPECT_EQ(duration, seekingPin == 0 ? 2 * kSecond : 3 * kSecond) << seekingPin;
        DWORD capabilities = 0;
        EXPECT_EQ(graph.seeking->GetCapabilities(&capabilities), S_OK);
        EXPECT_TRUE(capabilities & AM_SEEKING_CanSeekAbsolute);
        // Clears the fixture for the next round: stop the streaming first, then drop the graph
        // with its references, then the filters. The null pointer keeps TearDown from releasing
        // the sink a second time.
        graph.control->Stop();
        graph = CTestGraph();
        source.Reset();
        sink->Release();
        sink = nullptr;
    }
}

TEST_F(GraphTest, SeekingWhileStoppedStartsTheNextRunThere)
{
    Build(TestSourceConfig());
    LONGLONG position = kSecond;
    // Only the current position is set; AM_SEEKING_NoPositioning leaves the stop position as it
    // was.
    ASSERT_EQ(graph.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    RunToCompletion();
    StopPromptly();
    PinRecord video = Video();
    ExpectStream(video, CTestVideoStream(config.video), kSecond);
    ASSERT_FALSE(video.samples.empty());
    // 1 s at 25 frames a second makes frame 25 the first to arrive.
    EXPECT_EQ(CounterOf(video.samples.front(), config.video.width, config.video.height, false), 25);
    EXPECT_EQ(video.segmentStart, kSecond);
    ExpectStream(Audio(), CTestAudioStream(config.audio), kSecond);
}

TEST_F(GraphTest, SeekingWhileRunningFlushesAndRestarts)
{
    SinkOptions options;
    options.blockAt = 5;
    TestSourceConfig only;
    only.audio.enabled = false;
    // 100 frames last 4 s, so the seek to 3 s leaves 25 frames to play.
    only.video.frameCount = 100;
    Build(only, options);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // The seek has to find the source's thread held in Receive, so that the flush must free it
    // before the stream can start again.
    ASSERT_TRUE(sink->Pin(0)->WaitUntilBlocked(kStopLimitMs));
    // Graph, then the renderer's pass-through, then the source, which flushes downstream.
    LONGLONG position = 3 * kSecond;
    ASSERT_EQ(graph.seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));
    StopPromptly();

    PinRecord video = Video();
    EXPECT_EQ(video.beginFlushes, 1);
    EXPECT_EQ(video.endFlushes, 1);
    // One segment from the first start and one from the restart after the flush; the start
    // recorded is that of the latest.
    EXPECT_EQ(video.newSegments, 2);
    EXPECT_EQ(video.segmentStart, 3 * kSecond);
    EXPECT_EQ(video.endOfStreams, 1);
    // Six samples before the seek (the sixth held at the flush), then frames 75 to 99.
    ASSERT_EQ(video.samples.size(), 6u + 25u);
    PinRecord afterSeek = video;
    // Drops what came before the seek, so that the rest can be compared as a stream starting at 3
    // s.
    afterSeek.samples.erase(afterSeek.samples.begin(), afterSeek.samples.begin() + 6);
    ExpectStream(afterSeek, CTestVideoStream(config.video), 3 * kSecond);
    EXPECT_EQ(CounterOf(afterSeek.samples.front(), config.video.width, config.video.height, false), 75);
}

TEST_F(GraphTest, PassThroughAnswersSeekingAndPositionQueries)
{
    Build(TestSourceConfig());
    CComRef<IMediaSeeking> seeking;
    ASSERT_EQ(sink->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
    LONGLONG value = 0;
    EXPECT_EQ(seeking->GetDuration(&value), S_OK);
    EXPECT_EQ(value, 2 * kSecond);
    GUID format = GUID_NULL;
    EXPECT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);

    // The source has no IMediaPosition, so the pass-through maps it onto IMediaSeeking.
    CComRef<IMediaPosition> position;
    ASSERT_EQ(sink->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 2.0);
    EXPECT_EQ(position->put_CurrentPosition(0.5), S_OK);
    // Written through one interface in seconds and read through the other in 100 ns units: 0.5
    // becomes 5,000,000, which shows that both reach the same position.
    EXPECT_EQ(seeking->GetCurrentPosition(&value), S_OK);
    EXPECT_EQ(value, kSecond / 2);
    EXPECT_EQ(position->put_StopTime(1.5), S_OK);
    EXPECT_EQ(position->get_StopTime(&seconds), S_OK);
    EXPECT_DOUBLE_EQ(seconds, 1.5);
    LONG can = OAFALSE;
    EXPECT_EQ(position->CanSeekBackward(&can), S_OK);
    // OATRUE is -1, not 1, so the answer is compared with the constant.
    EXPECT_EQ(can, OATRUE);
    double rate = 0;
    EXPECT_EQ(position->get_Rate(&rate), S_OK);
    EXPECT_EQ(rate, 1.0);

    // The pass-through is an aggregate of the sink: its interfaces lead back to the sink.
    CComRef<IBaseFilter> filter;
    ASSERT_EQ(seeking->QueryInterface(IID_IBaseFilter, filter.OutVoid()), S_OK);
    EXPECT_EQ(filter.Get(), static_cast<IBaseFilter*>(sink));
}

TEST_F(GraphTest, PassThroughIsHarmlessWhileUnconnected)
{
    ASSERT_EQ(CRecordingSink::Create(SinkOptions(), &sink), S_OK);
    ASSERT_TRUE(graph.Create());
    ASSERT_EQ(graph.Add(sink, L"Recording Sink"), S_OK);
    CComRef<IMediaSeeking> seeking;
    ASSERT_EQ(sink->QueryInterface(IID_IMediaSeeking, seeking.OutVoid()), S_OK);
    LONGLONG value = 0;
    LONGLONG other = 0;
    // Set to something other than 0 so that the check below proves the value is cleared even
    // though the call fails.
    DWORD capabilities = AM_SEEKING_CanSeekAbsolute;
    GUID format = GUID_NULL;
    double rate = 0;
    // Questions about the time format are answered without a peer, always as media time. Those
    // about duration, position, rate and capabilities need the source and report
    // VFW_E_NOT_CONNECTED.
    EXPECT_EQ(seeking->GetTimeFormat(&format), S_OK);
    EXPECT_EQ(format, TIME_FORMAT_MEDIA_TIME);
    EXPECT_EQ(seeking->IsUsingTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->QueryPreferredFormat(&format), S_OK);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->GetCapabilities(&capabilities), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(capabilities, 0u);
    EXPECT_EQ(seeking->GetDuration(&value), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(seeking->GetCurrentPosition(&value), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(seeking->GetPositions(&value, &other), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(seeking->SetPositions(&value, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              VFW_E_NOT_CONNECTED);
    EXPECT_EQ(seeking->GetRate(&rate), VFW_E_NOT_CONNECTED);

    CComRef<IMediaPosition> position;
    ASSERT_EQ(sink->QueryInterface(IID_IMediaPosition, position.OutVoid()), S_OK);
    REFTIME seconds = 0;
    EXPECT_EQ(position->get_Duration(&seconds), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(position->put_CurrentPosition(1.0), VFW_E_NOT_CONNECTED);
    UINT typeInfos = 1;
    EXPECT_EQ(position->GetTypeInfoCount(&typeInfos), S_OK);
    EXPECT_EQ(typeInfos, 0u);

    // The graph's own seeking over an unconnected renderer, and its Stop, go through.
    graph.seeking->GetDuration(&value);
    EXPECT_EQ(graph.control->Stop(), S_OK);
}

// Runs twice without a seek in between; the second run must start from the beginning by itself.
TEST_F(GraphTest, RunAfterStopSendsTheStreamsAgain)
{
    Build(TestSourceConfig());
    RunToCompletion();
    StopPromptly();
    RunToCompletion();
    StopPromptly();
    EXPECT_EQ(sink->CompletionsSent(), 2);
    PinRecord video = Video();
    EXPECT_EQ(video.endOfStreams, 2);
    // The record keeps growing across runs: twice 50 frames. The first half is removed below so
    // that the second run is compared alone.
    ASSERT_EQ(video.samples.size(), 100u);
    video.samples.erase(video.samples.begin(), video.samples.begin() + 50);
    ExpectStream(video, CTestVideoStream(config.video));
    PinRecord audio = Audio();
    audio.samples.erase(audio.samples.begin(), audio.samples.begin() + audio.samples.size() / 2);
    ExpectStream(audio, CTestAudioStream(config.audio));
}

// A source whose video stream cannot read its fourth frame.
class CUnreadableSource : public CPushSource {
public:
    // Counted from 0, so frames 0, 1 and 2 get through, and the same number serves as the expected
    // sample count.
    static constexpr LONGLONG kUnreadableFrame = 3;

    explicit CUnreadableSource(HRESULT* phr)
        : CPushSource(TEXT("Unreadable Source"), GUID_NULL, new CUnreadableStream(TestVideoConfig()), nullptr, phr)
    {
    }

private:
    class CUnreadableStream : public CTestVideoStream {
    public:
        using CTestVideoStream::CTestVideoStream;
        // Fails only for a request that begins at the unreadable frame, which is enough because
        // each video sample holds a single frame. The error code is set right before the return,
        // so no other call can overwrite it before the caller picks it up as the reason.
        long Fill(LONGLONG first, LONGLONG end, BYTE* buffer) const override
        {
            if (first == kUnreadableFrame) {
                SetLastError(ERROR_READ_FAULT);
                return -1;
            }
            return CTestVideoStream::Fill(first, end, buffer);
        }
    };
};

TEST_F(GraphTest, AStreamThatCannotBeReadAbortsTheGraphWithTheReason)
{
    HRESULT hr = S_OK;
    CUnreadableSource* unreadable = new CUnreadableSource(&hr);
    ASSERT_EQ(hr, S_OK);
    source.Reset();
    // From here the reference in source is the one the test works with; the plain pointer is not
    // used again.
    ASSERT_EQ(unreadable->NonDelegatingQueryInterface(IID_IBaseFilter, source.OutVoid()), S_OK);
    ASSERT_EQ(CRecordingSink::Create(SinkOptions(), &sink), S_OK);
    ASSERT_TRUE(graph.Create());
    ASSERT_EQ(graph.Add(source.Get(), L"Unreadable Source"), S_OK);
    ASSERT_EQ(graph.Add(sink, L"Recording Sink"), S_OK);
    ASSERT_EQ(graph.Connect(FindPin(source.Get(), L"Video Out").Get(), sink->InputPin(0)), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    long code = 0;
    LONG_PTR reason = 0;
    // Passes over unrelated events until the abort arrives; a completion on the way is a failure.
    // If the wait runs out, the loop ends and the assertion after it reports the missing abort.
    while (graph.NextEvent(&code, &reason, nullptr, kCompletionLimitMs) && code != EC_ERRORABORT)
        EXPECT_NE(code, EC_COMPLETE);
    ASSERT_EQ(code, EC_ERRORABORT);
    // The first parameter of EC_ERRORABORT carries an HRESULT in a pointer-sized integer, hence
    // the cast.
    EXPECT_EQ(static_cast<HRESULT>(reason), HRESULT_FROM_WIN32(ERROR_READ_FAULT));
    StopPromptly();
    PinRecord video = Video();
    EXPECT_EQ(video.samples.size(), static_cast<size_t>(CUnreadableSource::kUnreadableFrame));
    // The abort takes the place of an end of stream, which would let the renderer report a normal
    // completion.
    EXPECT_EQ(video.endOfStreams, 0);
}
