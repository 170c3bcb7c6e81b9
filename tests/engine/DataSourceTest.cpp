// The data sources' answers to the exporter, driven directly: frames copied top row
// first, times in the track's time scale, property answers, and silence for gaps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <vector>

#include "engine/ExportEngine.h"
#include "engine/PixelFormat.h"
#include "engine/QuickTimeAudioExport2.h"
#include "engine/QuickTimeStartup.h"
#include "engine/QuickTimeVideoExport2.h"

namespace {

// The startup is a function-local static, built at the first call and kept until the process ends,
// so the tests here share one started client library instead of starting it anew for each source.
const CQuickTimeLibrary& QuickTime()
{
    static CQuickTimeStartup startup;
    const CQuickTimeLibrary* library = CQuickTimeLibrary::Get();
    EXPECT_NE(library, nullptr) << "the client library must lie beside the tests";
    return *library;
}

// A pixel takes four bytes in this format, so the 2-pixel-wide frames used below have rows of 8
// bytes.
VideoFormat Rgb32(int16_t width, int16_t height, bool topDown, double frameRate = 25.0)
{
    VideoFormat format;
    format.width = width;
    format.height = height;
    format.topDown = topDown;
    format.frameRate = frameRate;
    format.pixelFormat = kPixelFormatRgb32;
    return format;
}

// Each value becomes one row filled with that byte: Rows({'A', 'B'}, 8) is eight 'A' followed by
// eight 'B'. A misplaced row then shows at once in the comparison.
std::vector<uint8_t> Rows(std::initializer_list<uint8_t> rowValues, size_t rowBytes)
{
    std::vector<uint8_t> bytes;
    for (uint8_t value : rowValues)
        bytes.insert(bytes.end(), rowBytes, value);
    return bytes;
}

// Copies the bytes of the buffer the queue currently stands on. A Get must have succeeded before,
// because the current buffer's pointer is used without a check.
std::vector<uint8_t> CurrentBytes(const CSampleQueue& queue)
{
    const CSampleBuffer* buffer = queue.CurrentBuffer();
    return std::vector<uint8_t>(buffer->Data(), buffer->Data() + buffer->Size());
}

}  // namespace

TEST(VideoDataSource, FramesArriveTopRowFirst)
{
    // The short bottom-up cases fix how a sample is read: whole rows are counted back from its
    // end, the last one becomes the top row, and missing rows are zero. Twelve bytes hold one
    // whole row of 8; the remaining 4 do not make a row and are dropped.
    struct Case {
        const char* name;
        bool topDown;
        std::vector<uint8_t> sample;
        std::vector<uint8_t> expected;
    } cases[] = {
        {"bottom-up A,B", false, Rows({'A', 'B'}, 8), Rows({'B', 'A'}, 8)},
        {"top-down A,B", true, Rows({'A', 'B'}, 8), Rows({'A', 'B'}, 8)},
        {"bottom-up short: one row of three", false, Rows({'A'}, 8), Rows({'A', 0, 0}, 8)},
        {"bottom-up short: a partial row", false, std::vector<uint8_t>(12, 'A'), Rows({'A', 0, 0}, 8)},
        {"top-down short", true, Rows({'A'}, 8), Rows({'A', 0, 0}, 8)},
        // The exporter takes a frame's row length from its size: a longer sample gives
        // exactly one frame, or every row would shift.
        {"top-down long: the bytes past the frame are left out", true, Rows({'A', 'B', 'C'}, 8), Rows({'A', 'B'}, 8)},
        {"bottom-up long: the rows counted back from the end", false, Rows({'A', 'B', 'C'}, 8), Rows({'C', 'B'}, 8)},
    };
    for (const Case& c : cases) {
        CQuickTimeVideoExport2 source(QuickTime());
        // The frame height comes from the expected bytes, not from the sample, which is what makes
        // a sample short or long: 24 expected bytes are 3 rows, while the sample may bring only
        // one.
        int16_t height = static_cast<int16_t>(c.expected.size() / 8);
        source.SetFormat(Rgb32(2, height, c.topDown));
        source.Start();
        ASSERT_TRUE(source.Deliver(c.sample.data(), static_cast<uint32_t>(c.sample.size()), 0.0, 0.04)) << c.name;
        // Get makes the delivered frame the current buffer, which CurrentBytes then reads.
        ASSERT_TRUE(source.Get(0)) << c.name;
        EXPECT_EQ(CurrentBytes(source), c.expected) << c.name;
    }
}

// Each frame is laid out by the format in force when it came, and the description
// follows the format too.
TEST(VideoDataSource, AFormatChangeLaysOutTheFramesAfterIt)
{
    CQuickTimeVideoExport2 source(QuickTime());
    source.SetFormat(Rgb32(2, 2, false));
    source.Start();
    const std::vector<uint8_t> sample = Rows({'A', 'B'}, 8);
    ASSERT_TRUE(source.Deliver(sample.data(), 16, 0.0, 0.04));
    source.SetFormat(Rgb32(4, 1, true));
    ASSERT_TRUE(source.Deliver(sample.data(), 16, 0.04, 0.08));
    VideoFormat refused = Rgb32(2, 2, true);
    refused.pixelFormat = kPixelFormatArgb32;
    source.SetFormat(refused);
    EXPECT_FALSE(source.Deliver(sample.data(), 16, 0.08, 0.12)) << "a frame of a refused format";
    ASSERT_TRUE(source.Get(0));
    EXPECT_EQ(CurrentBytes(source), Rows({'B', 'A'}, 8));
    ASSERT_TRUE(source.Get(0));
    EXPECT_EQ(CurrentBytes(source), sample);
    source.SetFormat(Rgb32(4, 1, true));
    EXPECT_FALSE(source.Prepare()) << "the description is built, but no exporter takes the source";
    const ImageDescription* description = *reinterpret_cast<ImageDescription**>(source.Description());
    EXPECT_EQ(description->width, 4);
    EXPECT_EQ(description->height, 1);
    EXPECT_EQ(description->dataSize, 16);
    EXPECT_EQ(description->cType, k32BGRAPixelFormat);
}

TEST(VideoDataSource, TimesInTheVideoTimeScale)
{
    // The scale is 90000 units a second: 0.04 s gives 3600, and 1/29.97 s gives 3003.003, answered
    // as 3003. A sample whose start and stop are equal keeps its time and gets duration 0.
    struct Case {
        double start;
        double stop;
        TimeValue actual;
        TimeValue duration;
    } cases[] = {
        {1.0, 1.04, 90000, 3600},
        {0.0, 1.0 / 29.97, 0, 3003},
        {2.5, 2.5, 225000, 0},
    };
    for (const Case& c : cases) {
        CQuickTimeVideoExport2 source(QuickTime());
        source.SetFormat(Rgb32(2, 2, true));
        source.Start();
        std::vector<uint8_t> frame(16, 1);
        // The frame is 2 x 2 pixels of 4 bytes, hence the size 16. No Get follows: AnswerData
        // moves on to the delivered frame by itself.
        source.Deliver(frame.data(), 16, c.start, c.stop);
        MovieExportGetDataParams params = {};
        ASSERT_EQ(source.AnswerData(&params), noErr);
        EXPECT_EQ(params.actualTime, c.actual);
        EXPECT_EQ(params.durationPerSample, c.duration);
        EXPECT_EQ(params.dataSize, 16);
        EXPECT_EQ(params.actualSampleCount, 1);
        EXPECT_EQ(params.descType, VideoMediaType);
        EXPECT_EQ(params.descSeed, 1);
    }
}

TEST(VideoDataSource, AnswersTheExportersQuestions)
{
    // The data rate goes in as bits a second and comes out as bytes: 256000 becomes 32000. The
    // frame duration is in milliseconds, rounded to nearest: 1000 / 15 = 66.7 gives 67 and 1000 /
    // 29.97 = 33.4 gives 33. A frame rate of 0 must answer 0 and not divide by it.
    struct Case {
        double frameRate;
        int32_t dataRate;
        int32_t frameDuration;
        Fixed fixedRate;
    } cases[] = {
        {25.0, 256000, 40, 25 << 16},
        {29.97, 0, 33, (29 << 16) | static_cast<uint16_t>(0.97 * 65536)},
        {15.0, 8, 67, 15 << 16},
        {0.0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CQuickTimeVideoExport2 source(QuickTime());
        source.SetFormat(Rgb32(320, 240, true, c.frameRate));
        source.SetDataRate(c.dataRate);
        // One quality value has to come back in four fields: spatial and temporal minimum of the
        // data rate settings, and the quality of the temporal and of the spatial settings.
        source.SetQualityValue(512);
        Fixed width = 0, height = 0;
        TimeScale scale = 0;
        // These properties are asked without a Start or any sample, so the format and the settings
        // alone must be enough to answer them.
        ASSERT_EQ(source.AnswerProperty(movieExportWidth, &width), noErr);
        ASSERT_EQ(source.AnswerProperty(movieExportHeight, &height), noErr);
        ASSERT_EQ(source.AnswerProperty(movieExportTimeScale, &scale), noErr);
        // Width and height are 16.16 fixed-point numbers, with the whole pixels in the upper half;
        // the time scale is a plain integer.
        EXPECT_EQ(width, 320 << 16);
        EXPECT_EQ(height, 240 << 16);
        EXPECT_EQ(scale, 90000);

        SCDataRateSettings rate = {};
        ASSERT_EQ(source.AnswerProperty(scDataRateSettingsType, &rate), noErr);
        EXPECT_EQ(rate.dataRate, c.dataRate / 8);
        EXPECT_EQ(rate.frameDuration, c.frameDuration) << c.frameRate;
        EXPECT_EQ(rate.minSpatialQuality, 512u);
        EXPECT_EQ(rate.minTemporalQuality, 512u);

        SCTemporalSettings temporal = {};
        ASSERT_EQ(source.AnswerProperty(scTemporalSettingsType, &temporal), noErr);
        EXPECT_EQ(temporal.temporalQuality, 512u);
        // The frame rate is 16.16 fixed point as well, its fraction cut off: 0.97 * 65536 =
        // 63569.92 is stored as 63569.
        EXPECT_EQ(temporal.frameRate, c.fixedRate) << c.frameRate;

        SCSpatialSettings spatial = {};
        ASSERT_EQ(source.AnswerProperty(scSpatialSettingsType, &spatial), noErr);
        const CodecQ spatialQuality = spatial.spatialQuality;  // a packed field: no reference to it
        EXPECT_EQ(spatialQuality, 512u);
    }
}

TEST(VideoDataSource, OtherPropertiesAnswerAsTheCompressorDoes)
{
    // No format is set and the source is not started; a property type it does not know must still
    // come back as an error code.
    CQuickTimeVideoExport2 source(QuickTime());
    int32_t value = 0;
    EXPECT_EQ(source.AnswerProperty(FourCC("zzzz"), &value), paramErr);
}

TEST(VideoDataSource, DrainsAfterEndOfInputThenAnswersNoMoreData)
{
    CQuickTimeVideoExport2 source(QuickTime());
    source.SetFormat(Rgb32(1, 1, true));
    source.Start();
    uint8_t pixel[4] = {};
    source.Deliver(pixel, 4, 0.0, 0.04);
    source.Deliver(pixel, 4, 0.04, 0.08);
    // The end is marked while two frames are still queued. They must both be answered before
    // eofErr appears, so ending the input may not discard what was already delivered.
    source.EndOfInput();
    MovieExportGetDataParams params = {};
    EXPECT_EQ(source.AnswerData(&params), noErr);
    EXPECT_EQ(source.AnswerData(&params), noErr);
    EXPECT_EQ(source.AnswerData(&params), eofErr);
    EXPECT_FALSE(source.Deliver(pixel, 4, 0.08, 0.12)) << "an ended track refuses later samples";
}

TEST(ExportEngine, QualityPercentOnTheExportersScale)
{
    // The percentage is scaled by 1023 / 100 and rounded to nearest: 1 gives 10.23 and so 10, 50
    // gives 511.5 and so 512, 99 gives 1012.77 and so 1013. Values above 100 count as 100, as 255
    // shows.
    const std::pair<uint8_t, int32_t> cases[] = {{0, 0}, {1, 10}, {50, 512}, {99, 1013}, {100, 1023}, {255, 1023}};
    for (auto [percent, value] : cases)
        EXPECT_EQ(CExportEngine::QualityValue(percent), value) << int(percent);
}

namespace {

// Leaves the sample type at the format's default; the test with float samples switches
// floatingPoint on afterwards.
AudioFormat Pcm(int32_t rate, int16_t channels, int16_t bits)
{
    AudioFormat format;
    format.sampleRate = rate;
    format.channels = channels;
    format.bitsPerSample = bits;
    return format;
}

}  // namespace

TEST(AudioDataSource, FillsAGapBeforeTheFirstBufferWithSilence)
{
    CQuickTimeAudioExport2 source(QuickTime());
    source.SetFormat(Pcm(44100, 2, 16));
    source.Start();
    // Called directly so that the scale can be checked before any data is asked for. The scale
    // equals the sample rate, which makes one time unit one frame.
    source.SetTimeScale();
    EXPECT_EQ(source.TimeScaleValue(), 44100);
    std::vector<uint8_t> pcm(4096, 0x11);
    source.Deliver(pcm.data(), 4096, 0.5, 0.5 + 1024 / 44100.0);

    MovieExportGetDataParams params = {};
    // The requested time decides where silence begins. Asked for 0 with the first buffer at 0.5 s,
    // the source owes 0.5 * 44100 = 22050 frames, each of 4 bytes in 16-bit stereo.
    params.requestedTime = 0;
    ASSERT_EQ(source.AnswerData(&params), noErr);
    EXPECT_EQ(params.actualTime, 0);
    EXPECT_EQ(params.actualSampleCount, 22050);
    EXPECT_EQ(params.dataSize, 22050 * 4);
    EXPECT_EQ(std::vector<uint8_t>(params.dataPtr, params.dataPtr + params.dataSize),
              std::vector<uint8_t>(22050 * 4, 0));

    // Asking where the silence ended brings the real buffer: 4096 bytes / 4 = 1024 frames,
    // starting with the delivered 0x11.
    params.requestedTime = 22050;
    ASSERT_EQ(source.AnswerData(&params), noErr);
    EXPECT_EQ(params.actualTime, 22050);
    EXPECT_EQ(params.actualSampleCount, 1024);
    EXPECT_EQ(static_cast<uint8_t>(params.dataPtr[0]), 0x11);
    EXPECT_EQ(params.durationPerSample, 1);
    EXPECT_EQ(params.descType, SoundMediaType);
}

TEST(AudioDataSource, LongGapsAreAnsweredASecondAtATime)
{
    CQuickTimeAudioExport2 source(QuickTime());
    source.SetFormat(Pcm(8000, 1, 8));
    source.Start();
    uint8_t pcm[80];
    std::memset(pcm, 0x55, sizeof pcm);
    // The buffer starts at 2.5 s * 8000 = frame 20000, so two and a half seconds of silence lie
    // before it.
    source.Deliver(pcm, sizeof pcm, 2.5, 2.51);
    MovieExportGetDataParams params = {};
    TimeValue requested = 0;
    std::vector<int32_t> silences;
    // Asks again at the end of the previous answer until the real buffer turns up at 20000. One
    // answer holds at most one second, 8000 frames, so the gap is split into 8000, 8000 and 4000.
    for (;;) {
        params.requestedTime = requested;
        ASSERT_EQ(source.AnswerData(&params), noErr);
        if (params.actualTime == 20000)
            break;
        EXPECT_EQ(params.actualTime, requested);
        EXPECT_EQ(static_cast<uint8_t>(params.dataPtr[0]), 0x80) << "8-bit PCM is unsigned: its silence is 0x80";
        silences.push_back(params.actualSampleCount);
        requested += params.actualSampleCount;
    }
    EXPECT_EQ(silences, (std::vector<int32_t>{8000, 8000, 4000}));
    EXPECT_EQ(static_cast<uint8_t>(params.dataPtr[0]), 0x55);
}

TEST(AudioDataSource, ABufferBeforeTheRequestedTimeIsDeliveredUnchanged)
{
    CQuickTimeAudioExport2 source(QuickTime());
    source.SetFormat(Pcm(44100, 2, 16));
    source.Start();
    std::vector<uint8_t> pcm(400, 7);
    source.Deliver(pcm.data(), 400, 1.0, 1.01);
    MovieExportGetDataParams params = {};
    // The request lies beyond the buffer, which covers frames 44100 to 44199. The source neither
    // skips nor trims it: the exporter learns the true position from actualTime.
    params.requestedTime = 50000;
    ASSERT_EQ(source.AnswerData(&params), noErr);
    EXPECT_EQ(params.actualTime, 44100);
    EXPECT_EQ(params.actualSampleCount, 100);
}

TEST(AudioDataSource, DescribesThePcm)
{
    struct Case {
        int16_t bits;
        OSType format;
    };
    // 16-bit samples are described as little-endian signed and 8-bit ones as unsigned, each with
    // its own format code. A wrong code would leave the bytes intact but make them play as noise.
    for (const Case& c : {Case{16, FourCC("sowt")}, Case{8, FourCC("raw ")}}) {
        CQuickTimeAudioExport2 source(QuickTime());
        source.SetFormat(Pcm(44100, 2, c.bits));
        source.Start();
        // Prepare's false is expected here; what counts is that the description exists before the
        // point where it gives up.
        EXPECT_FALSE(source.Prepare()) << "the description is built, but no exporter takes the source";
        ASSERT_NE(source.Description(), nullptr);
        // The description is held by a handle, a pointer to a pointer, hence the extra dereference
        // before the cast.
        const SoundDescription* description = reinterpret_cast<const SoundDescription*>(*source.Description());
        EXPECT_EQ(description->descSize, 36);
        EXPECT_EQ(description->dataFormat, c.format) << c.bits << "-bit";
        EXPECT_EQ(description->numChannels, 2);
        EXPECT_EQ(description->sampleSize, c.bits);
        // The rate is 16.16 fixed point. 44100 << 16 is above the range of a signed 32-bit
        // integer, so the constant has to be unsigned.
        EXPECT_EQ(description->sampleRate, 44100u << 16);
    }
}

namespace {

// One answer of the audio data source: where it sits and what it holds. Each buffer a
// test delivers is filled with its own index + 1, so a real answer tells which buffer
// it came from; silence reads 0.
struct Answer {
    // Position and length are both in frames, because the source's time scale is its sample rate.
    TimeValue at;
    int32_t frames;
    uint8_t buffer;
    bool operator==(const Answer& other) const
    {
        return at == other.at && frames == other.frames && buffer == other.buffer;
    }
};

// Lets a failed comparison print the timeline. The buffer number is widened to int, since a
// uint8_t would be written as a character.
std::ostream& operator<<(std::ostream& out, const Answer& answer)
{
    return out << "{" << answer.at << ", " << answer.frames << ", " << int(answer.buffer) << "}";
}

// Delivers buffers of the given frame counts at the given start times (seconds) to a
// 44.1 kHz 16-bit stereo source and asks for each next time as the exporter does,
// keeping one buffer queued ahead (as a producer does) so that a buffer left out has
// a successor. Answers that go on where the one before ended are merged when they come
// from the same buffer.
std::vector<Answer> Timeline(const std::vector<std::pair<double, int32_t>>& buffers)
{
    CQuickTimeAudioExport2 source(QuickTime());
    source.SetFormat(Pcm(44100, 2, 16));
    source.Start();
    std::vector<Answer> answers;
    TimeValue requested = 0;
    MovieExportGetDataParams params = {};
    // Asks for data while more than the given number of buffers is queued. Since that number is
    // never negative, AnswerData is not called on an empty queue, which matters as deliveries come
    // from this same thread.
    auto drain = [&](int ahead) {
        while (source.FilledCount() > ahead) {
            params.requestedTime = requested;
            if (source.AnswerData(&params) != noErr)
                return;
            // The first byte is enough to identify the buffer, because a delivered buffer is
            // filled with one value throughout.
            Answer answer{params.actualTime, params.actualSampleCount, static_cast<uint8_t>(params.dataPtr[0])};
            // Merging joins the pieces of a silence longer than one second, so that a gap appears
            // as a single answer. Pieces are joined only if they touch, so a jump in time stays
            // visible.
            if (!answers.empty() && answers.back().buffer == answer.buffer &&
                answers.back().at + answers.back().frames == answer.at)
                answers.back().frames += answer.frames;
            else
                answers.push_back(answer);
            // The next request starts where this answer really ended, not where it was asked for;
            // the two differ when a buffer starts elsewhere.
            requested = params.actualTime + params.actualSampleCount;
        }
    };
    for (size_t i = 0; i < buffers.size(); ++i) {
        // A frame has 4 bytes. The fill value runs from 1 to 255 and then starts again at 1; it
        // never becomes 0, which is kept for silence, and neighbouring buffers always differ.
        std::vector<uint8_t> pcm(static_cast<size_t>(buffers[i].second) * 4, static_cast<uint8_t>(i % 255 + 1));
        source.Deliver(pcm.data(), static_cast<uint32_t>(pcm.size()), buffers[i].first,
                       buffers[i].first + buffers[i].second / 44100.0);
        drain(1);
    }
    // With the end marked, the last buffer has no successor to wait for and the queue can be
    // emptied completely.
    source.EndOfInput();
    drain(0);
    return answers;
}

// Buffers of 1024 frames whose n-th starts at offset(n) seconds past its exact time.
std::vector<std::pair<double, int32_t>> Stamped(int count, double (*offset)(int))
{
    std::vector<std::pair<double, int32_t>> buffers;
    for (int n = 0; n < count; ++n)
        buffers.push_back({n * 1024 / 44100.0 + offset(n), 1024});
    return buffers;
}

// The expected timeline when stamps are smoothed out: one answer for each buffer, its start the
// exact sum of the frames before it. Nothing merges, since neighbours carry different fill values.
std::vector<Answer> Continuous(int count)
{
    std::vector<Answer> answers;
    for (int n = 0; n < count; ++n)
        answers.push_back({n * 1024, 1024, static_cast<uint8_t>(n % 255 + 1)});
    return answers;
}

}  // namespace

// Real sources stamp audio with rounded or jittered times; within the tolerance every
// buffer follows the one before, sample for sample.
TEST(AudioDataSource, StampsWithinTheToleranceKeepTheAudioContinuous)
{
    struct Case {
        const char* name;
        int count;
        double (*offset)(int);
    };
    // The first buffer has offset 0 in these cases because its own start is kept exactly. A step
    // of 39 ms is about 1720 frames, more than a whole buffer of 1024, and must still cause
    // neither silence nor dropped frames. The jitter term runs from -5 to 5 ms. The drift case
    // lasts 12920 * 1024 / 44100 = 300 s.
    const Case cases[] = {
        {"rounded to 1 ms", 200,
         [](int n) { return std::round(n * 1024 / 44.1) / 1000.0 - n * 1024 / 44100.0; }},
        {"jitter of 5 ms", 200, [](int n) { return n == 0 ? 0.0 : ((n * 7919) % 11 - 5) / 1000.0; }},
        {"39 ms late", 20, [](int n) { return n < 10 ? 0.0 : 0.039; }},
        {"39 ms early", 20, [](int n) { return n < 10 ? 0.0 : -0.039; }},
        // Five minutes of a clock 3 ms a minute fast: 15 ms off at the end.
        {"drift of 3 ms a minute", 12920, [](int n) { return n * 1024 / 44100.0 * 0.003 / 60; }},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Timeline(Stamped(c.count, c.offset)), Continuous(c.count)) << c.name;
}

TEST(AudioDataSource, BeyondTheToleranceTheClockResynchronises)
{
    // A real gap of 300 ms after the second buffer: silence of its length, then the rest.
    std::vector<Answer> gap = Timeline({{0.0, 1024}, {1024 / 44100.0, 1024}, {2048 / 44100.0 + 0.3, 1024}});
    // 0.3 s is 13230 frames, so the third buffer starts at 2048 + 13230 = 15278, its stamped time.
    EXPECT_EQ(gap, (std::vector<Answer>{{0, 1024, 1}, {1024, 1024, 2}, {2048, 13230, 0}, {15278, 1024, 3}}));

    // A real overlap of 100 ms: the buffer's first 4410 frames are left out.
    std::vector<Answer> overlap = Timeline({{0.0, 8820}, {0.1, 8820}});
    // The first buffer ends at frame 8820 and the second is stamped 4410. Only its second half is
    // new, and it continues at 8820.
    EXPECT_EQ(overlap, (std::vector<Answer>{{0, 8820, 1}, {8820, 4410, 2}}));

    // A buffer that lies wholly inside what is answered is left out.
    std::vector<Answer> inside = Timeline({{0.0, 8820}, {0.05, 441}, {0.2, 1024}});
    // The middle buffer covers frames 2205 to 2645, all answered already. It disappears without an
    // empty answer, and the third, stamped 0.2 s = 8820, follows directly.
    EXPECT_EQ(inside, (std::vector<Answer>{{0, 8820, 1}, {8820, 1024, 3}}));
}

TEST(AudioDataSource, TheFirstBufferKeepsItsLateStartExactly)
{
    // 1 ms late is not rounded away: the track starts with 44 frames of silence.
    EXPECT_EQ(Timeline({{0.001, 1024}, {0.001 + 1024 / 44100.0, 1024}}),
              (std::vector<Answer>{{0, 44, 0}, {44, 1024, 1}, {1068, 1024, 2}}));
    // A single buffer gives two answers: the silence in front of it does not use it up, so it is
    // still queued for the next request.
    EXPECT_EQ(Timeline({{0.5, 1024}}), (std::vector<Answer>{{0, 22050, 0}, {22050, 1024, 1}}));
}

// Floats arrive as 32-bit integers, full scale 1.0, clipped beyond it, in the same
// number of bytes and samples.
TEST(AudioDataSource, FloatSamplesBecomeClippedIntegers)
{
    // Samples are scaled by 2^31. -1.0 lands exactly on INT32_MIN, but 1.0 would be one above
    // INT32_MAX and has to be clipped; infinities clip the same way. NaN has no place on the scale
    // and becomes 0.
    struct Case {
        float sample;
        int32_t expected;
    } cases[] = {
        {0.0f, 0},
        {0.5f, 1 << 30},
        {-0.5f, -(1 << 30)},
        {-1.0f, INT32_MIN},
        {1.0f, INT32_MAX},
        {1.5f, INT32_MAX},
        {-7.0f, INT32_MIN},
        {1.0f / 65536, 1 << 15},
        {std::numeric_limits<float>::infinity(), INT32_MAX},
        {-std::numeric_limits<float>::infinity(), INT32_MIN},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    std::vector<uint8_t> pcm;
    // Appends the four raw bytes of each float, the form in which a producer hands over sample
    // memory.
    for (const Case& c : cases)
        pcm.insert(pcm.end(), reinterpret_cast<const uint8_t*>(&c.sample), reinterpret_cast<const uint8_t*>(&c.sample) + 4);
    CQuickTimeAudioExport2 source(QuickTime());
    AudioFormat format = Pcm(48000, 1, 32);
    format.floatingPoint = true;
    source.SetFormat(format);
    // Refusal answers null for a format the source takes and a non-null pointer for one it does
    // not, and needs no source object for it.
    EXPECT_EQ(CQuickTimeAudioExport2::Refusal(format), nullptr);
    source.Start();
    // The stamps span 0.001 s, which would be 48 samples at this rate. The count in the answer
    // comes from the bytes instead: 44 / 4 = 11.
    ASSERT_TRUE(source.Deliver(pcm.data(), static_cast<uint32_t>(pcm.size()), 0.0, 0.001));
    MovieExportGetDataParams params = {};
    ASSERT_EQ(source.AnswerData(&params), noErr);
    ASSERT_EQ(params.dataSize, static_cast<int32_t>(pcm.size()));
    EXPECT_EQ(params.actualSampleCount, static_cast<int32_t>(sizeof cases / sizeof cases[0]));
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        int32_t value;
        // Copied out with memcpy because dataPtr points to bytes, which may not be read directly
        // as 32-bit integers.
        std::memcpy(&value, params.dataPtr + 4 * i, 4);
        EXPECT_EQ(value, cases[i].expected) << cases[i].sample;
    }

    format.bitsPerSample = 64;
    EXPECT_NE(CQuickTimeAudioExport2::Refusal(format), nullptr) << "64-bit floats";
}
