// The test source and a recording renderer, both on our base classes, in Wine's filter
// graph manager.
#include <gtest/gtest.h>

#include "tests/directshow/ComEnvironment.h"
#include "tests/directshow/RecordingSink.h"
#include "tests/directshow/StreamCheck.h"
#include "tests/directshow/TestGraph.h"
#include "tools/testsource/TestSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

constexpr DWORD kCompletionLimitMs = 30000;
constexpr DWORD kStopLimitMs = 10000;
// REFERENCE_TIME counts units of 100 nanoseconds.
constexpr REFERENCE_TIME kSecond = 10000000;

class GraphTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The graph is stopped before the sink's reference is dropped. The checks cover a Build
        // that failed before either existed.
        if (graph.control)
            graph.control->Stop();
        if (sink != nullptr)
            sink->Release();
    }

    void Build(const TestSourceConfig& sourceConfig, const SinkOptions& options = SinkOptions())
    {
        config = sourceConfig;
        ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
        ASSERT_EQ(CRecordingSink::Create(options, &sink), S_OK);
        ASSERT_TRUE(graph.Create());
        ASSERT_EQ(graph.Add(source.Get(), L"Test Source"), S_OK);
        ASSERT_EQ(graph.Add(sink, L"Recording Sink"), S_OK);
        // Only enabled streams are connected. The sink's input 0 takes video and input 1 audio,
        // the order Video() and Audio() rely on.
        if (config.video.enabled) {
            ASSERT_EQ(graph.Connect(FindPin(source.Get(), L"Video Out").Get(), sink->InputPin(0)), S_OK);
        }
        if (config.audio.enabled) {
            ASSERT_EQ(graph.Connect(FindPin(source.Get(), L"Audio Out").Get(), sink->InputPin(1)), S_OK);
        }
    }

    void RunToCompletion()
    {
        ASSERT_EQ(graph.control->Run(), S_OK);
        ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));
    }

    void StopPromptly()
    {
        // Starts as a failure so that a result never filled in cannot pass. The time limit turns a
        // blocked Stop into a test failure.
        HRESULT hr = E_FAIL;
        ASSERT_TRUE(graph.StopWithin(kStopLimitMs, &hr)) << "Stop did not return";
        EXPECT_EQ(hr, S_OK);
    }

    // Returns a copy of the record, so the checks work on a snapshot.
    PinRecord Video() const { return sink->Pin(0)->Record(); }
    PinRecord Audio() const { return sink->Pin(1)->Record(); }

    TestSourceConfig config;
    ComPtr<IBaseFilter> source;
    CRecordingSink* sink = nullptr;
    CTestGraph graph;
};

// The expected ends are stored as plain numbers because ExpectStream compares with a stream built
// from the same settings; these give a check that does not depend on that stream's arithmetic.
struct GraphCase {
    const char* name;
    TestSourceConfig config;
    // Where each stream ends on the timeline, worked out by hand.
    REFERENCE_TIME videoEnd;
    // Zero when the stream is switched off; the test does not read it then.
    REFERENCE_TIME audioEnd;
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const GraphCase& c, std::ostream* out)
{
    *out << c.name;
}

// Starts from the default settings and lets the case change only what it is about. The lambdas
// passed in capture nothing, so they convert to a plain function pointer.
TestSourceConfig Config(void (*change)(TestSourceConfig&))
{
    TestSourceConfig config;
    change(config);
    return config;
}

const GraphCase kGraphCases[] = {
    {"BothPins", Config([](TestSourceConfig&) {}), 2 * kSecond, 2 * kSecond},
    {"AudioOnly", Config([](TestSourceConfig& c) { c.video.enabled = false; }), 0, 2 * kSecond},
    {"VideoOnly", Config([](TestSourceConfig& c) { c.audio.enabled = false; }), 2 * kSecond, 0},
    {"AudioHalfASecondLate",
     Config([](TestSourceConfig& c) {
         // The stream begins at 5000000 and 44100 samples last one second, so it ends at 15000000,
         // before the video does.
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
         // Ten frames of 400000 units each end at 4000000, while 132300 samples at 44100 a second
         // last three seconds, so the pins end far apart.
         c.video.frameCount = 10;
         c.audio.sampleCount = 132300;
     }),
     4000000, 3 * kSecond},
    {"NtscAndEightBitMono",
     Config([](TestSourceConfig& c) {
         // A frame lasts 1001/30000 of a second, so 30 frames take 1.001 seconds, or 10010000
         // units. This catches rounding that adds up from frame to frame.
         c.video.framesPerSecondNumerator = 30000;
         c.video.framesPerSecondDenominator = 1001;
         c.video.frameCount = 30;
         c.audio.samplesPerSecond = 22050;
         c.audio.channels = 1;
         c.audio.bitsPerSample = 8;
         // 11025 samples at 22050 a second last half a second, or 5000000 units, and fill exactly
         // five buffers of 2205.
         c.audio.sampleCount = 11025;
         c.audio.framesPerBuffer = 2205;
     }),
     10010000, 5000000},
};

class GraphCaseTest : public GraphTest, public ::testing::WithParamInterface<GraphCase> {};

}  // namespace

// Runs each case to its end, first checking the completion events and then, with the graph
// stopped, what each pin received. A disabled stream must have delivered nothing.
TEST_P(GraphCaseTest, EverySampleArrivesAndTheGraphCompletesOnce)
{
    const GraphCase& c = GetParam();
    Build(c.config);
    ASSERT_EQ(graph.control->Run(), S_OK);
    ASSERT_TRUE(graph.WaitFor(EC_COMPLETE, kCompletionLimitMs));
    // The renderer reports completion only after every connected pin has ended.
    EXPECT_EQ(Video().endOfStreams, c.config.video.enabled ? 1 : 0);
    EXPECT_EQ(Audio().endOfStreams, c.config.audio.enabled ? 1 : 0);
    // WaitFor has already seen the one expected completion, so anything counted here would be a
    // second one.
    EXPECT_EQ(graph.CountEvents(EC_COMPLETE, 300), 0);
    EXPECT_EQ(sink->CompletionsSent(), 1);
    StopPromptly();

    if (c.config.video.enabled) {
        PinRecord video = Video();
        CTestVideoStream stream(c.config.video);
        // The type the pin recorded must equal the one a fresh stream with the same settings
        // offers.
        EXPECT_TRUE(video.type == [&] {
            CMediaType offered;
            stream.GetMediaType(&offered);
            return offered;
        }());
        ExpectStream(video, stream);
        // An assertion that ends the test, because front() and back() on an empty vector are
        // undefined.
        ASSERT_FALSE(video.samples.empty());
        EXPECT_EQ(video.samples.front().start, c.config.video.startOffset);
        EXPECT_EQ(video.samples.back().stop, c.videoEnd);
        // Frame k has to carry counter k, so a lost, repeated or swapped frame shows up at its
        // index. The row order is passed along because it decides where the picture's lines lie in
        // the buffer.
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
        // The total exposes a last buffer that is too short or too long. The mono 8-bit case
        // expects 11025 * 1 * 1 = 11025 bytes.
        EXPECT_EQ(bytes, static_cast<size_t>(c.config.audio.sampleCount) * c.config.audio.channels *
                             (c.config.audio.bitsPerSample / 8));
    } else {
        EXPECT_TRUE(Audio().samples.empty());
    }
}

// The case name becomes the end of the test name, so it must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(Graphs, GraphCaseTest, ::testing::ValuesIn(kGraphCases),
                         [](const ::testing::TestParamInfo<GraphCase>& info) { return std::string(info.param.name); });
