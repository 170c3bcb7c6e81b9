// The encoder's output as ffmpeg, a decoder we did not write, reads it: ADTS streams
// built from each encoding's AudioSpecificConfig, decoded to 16-bit PCM.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/qtml/codecs/aac/AacTestSupport.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/ScratchFiles.h"

using aactest::Encoded;
using aactest::MakeSignal;
using aactest::Signal;

namespace {

// A bit rate of 0 leaves the choice to the encoder. The output rate, output channels and sample
// width keep their AacSettings defaults unless a test changes them.
AacSettings Settings(uint32_t rate, uint32_t channels, uint32_t bitRate = 0)
{
    AacSettings settings;
    settings.inputRate = rate;
    settings.inputChannels = channels;
    settings.bitRate = bitRate;
    return settings;
}

// The stream of an ADTS file as ffprobe reads it.
CFields ProbedStream(const std::string& path)
{
    const std::vector<CFields> streams = ProbeStreams(path);
    // A probe that finds no stream gives empty fields, so the caller's comparisons fail instead of
    // reading the first element of an empty vector.
    return streams.empty() ? CFields() : streams[0];
}

// Writes the stream, checks that ffmpeg decodes it without a word and into the number of
// samples the units hold, and hands back the samples.
std::vector<int16_t> DecodeSilently(const Encoded& encoded, const std::string& name)
{
    const std::string path = ScratchPath(name + ".aac");
    // These are EXPECT checks because gtest's ASSERT macros return without a value and would not
    // compile in a function that returns samples. After a failure the caller goes on with whatever
    // was decoded.
    EXPECT_TRUE(WriteWholeFile(path, aactest::Adts(encoded)));
    EXPECT_EQ(DecodeComplaints(path), "");
    const std::vector<int16_t> pcm = DecodedSamples(path);
    // Each unit stands for 1024 samples a channel and the PCM is interleaved, so 3 stereo units
    // must give 3 * 1024 * 2 = 6144 values. The priming at the start is part of that count and
    // stays in the returned samples, which is why callers pass the encoder's delay to SnrDb.
    EXPECT_EQ(pcm.size(), encoded.units.size() * 1024 * encoded.channels);
    std::remove(path.c_str());
    return pcm;
}

struct FormatCase {
    uint32_t rate;
    uint32_t channels;
};

// Carries no state of its own; each FormatCase in the table below becomes one separately named
// test.
class AacFormats : public ::testing::TestWithParam<FormatCase> {};

}  // namespace

// Runs at the encoder's default bit rate. The stream is probed first, so a wrong header shows up
// as a wrong field before the samples are compared.
TEST_P(AacFormats, DecodeSilentlyAsLcAtTheirRateAndChannels)
{
    const FormatCase format = GetParam();
    const std::vector<int16_t> pcm = MakeSignal(Signal::Music, format.rate, format.channels, 1.0);
    Encoded encoded;
    ASSERT_TRUE(aactest::Encode(Settings(format.rate, format.channels), pcm, encoded));
    const std::string name = std::to_string(format.rate) + "-" + std::to_string(format.channels);
    const std::string path = ScratchPath(name + "-probe.aac");
    ASSERT_TRUE(WriteWholeFile(path, aactest::Adts(encoded)));
    CFields stream = ProbedStream(path);
    EXPECT_EQ(stream["codec_name"], "aac");
    EXPECT_EQ(stream["profile"], "LC");
    EXPECT_EQ(stream["sample_rate"], std::to_string(format.rate));
    EXPECT_EQ(stream["channels"], std::to_string(format.channels));
    std::remove(path.c_str());

    const std::vector<int16_t> decoded = DecodeSilently(encoded, name);
    // Source frame i is held against decoded frame i + delay, with no margin, so the first and
    // last frames count as well. 12 dB allows noise of about a sixteenth of the signal's power.
    EXPECT_GT(aactest::SnrDb(pcm, decoded, format.channels, encoded.delay, 0), 12.0);
}

INSTANTIATE_TEST_SUITE_P(Table, AacFormats,
                         ::testing::Values(FormatCase{8000, 1}, FormatCase{8000, 2}, FormatCase{11025, 1},
                                           FormatCase{12000, 2}, FormatCase{16000, 1}, FormatCase{16000, 2},
                                           FormatCase{22050, 1}, FormatCase{22050, 2}, FormatCase{24000, 1},
                                           FormatCase{32000, 2}, FormatCase{44100, 1}, FormatCase{44100, 2},
                                           FormatCase{48000, 1}, FormatCase{48000, 2}),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                             // gtest needs names that are unique and made of letters and digits,
                             // so {8000, 1} becomes 8000Mono.
                             return std::to_string(info.param.rate) + (info.param.channels == 1 ? "Mono" : "Stereo");
                         });

TEST(AacDecode, TonesNoiseSilenceAndExtremesDecodeSilently)
{
    struct Case {
        Signal signal;
        const char* name;
        // Lower bound in dB that the result has to exceed; the silence case never reads it.
        double smallestSnr;
    };
    const Case cases[] = {{Signal::Tone, "tone", 40.0}, {Signal::Noise, "noise", 3.0},
                          {Signal::Silence, "silence", 0.0}, {Signal::Extremes, "extremes", 2.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int16_t> pcm = MakeSignal(c.signal, 44100, 2, 2.0);
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(Settings(44100, 2, 128000), pcm, encoded));
        const std::vector<int16_t> decoded = DecodeSilently(encoded, c.name);
        // A ratio means nothing against an all-zero source: SnrDb would give 200 or minus
        // infinity. Silence therefore has to come back as exact zeros.
        if (c.signal == Signal::Silence) {
            EXPECT_EQ(decoded, std::vector<int16_t>(decoded.size(), 0));
            continue;
        }
        EXPECT_GT(aactest::SnrDb(pcm, decoded, 2, encoded.delay, 0), c.smallestSnr);
    }
}

TEST(AacDecode, ToneAt96kQualityAndDelayAsReported)
{
    const std::vector<int16_t> pcm = aactest::MakeTone(44100, 2, 3.0, 1000.0, 16000.0);
    Encoded encoded;
    ASSERT_TRUE(aactest::Encode(Settings(44100, 2, 96000), pcm, encoded));
    const std::vector<int16_t> decoded = DecodeSilently(encoded, "tone96k");
    // The margin of 2048 leaves out two frames at each end, where the tone starts and stops
    // abruptly.
    const double aligned = aactest::SnrDb(pcm, decoded, 2, encoded.delay, 2048);
    EXPECT_GE(aligned, 30.0);
    // A sample off either way costs a lot: the reported delay is the real one.
    EXPECT_LT(aactest::SnrDb(pcm, decoded, 2, encoded.delay - 1, 2048), aligned - 10.0);
    // Shifting a 1000 Hz tone by one sample at 44100 Hz turns its phase by 0.142 rad, an error of
    // about 14% of the amplitude, or some 17 dB. That lies below the 20 dB which the weakest
    // passing alignment, 30 dB, would still allow.
    EXPECT_LT(aactest::SnrDb(pcm, decoded, 2, encoded.delay + 1, 2048), aligned - 10.0);
}

TEST(AacDecode, KeepsTheChannelsOfAPairApart)
{
    // Right equal to left, then opposite, then silent: mid/side must not blur or swap them.
    const std::vector<int16_t> tone = aactest::MakeTone(44100, 1, 3.0, 700.0, 12000.0);
    std::vector<int16_t> pcm;
    for (size_t i = 0; i < tone.size(); ++i) {
        // Splits the 132300 frames into thirds of one second: frame 44099 gives 132297 / 132300 =
        // 0 and frame 44100 gives 1. The amplitude of 12000 keeps the negation below within 16
        // bits.
        const int part = static_cast<int>(i * 3 / tone.size());
        const int16_t right = part == 0 ? tone[i] : (part == 1 ? static_cast<int16_t>(-tone[i]) : 0);
        pcm.insert(pcm.end(), {tone[i], right});
    }
    Encoded encoded;
    ASSERT_TRUE(aactest::Encode(Settings(44100, 2, 96000), pcm, encoded));
    const std::vector<int16_t> decoded = DecodeSilently(encoded, "pair");
    // Each part is measured alone, so a poor result in one cannot be averaged away by the other
    // two.
    for (int part = 0; part < 3; ++part) {
        std::vector<int16_t> source;
        std::vector<int16_t> output;
        // Staying 2048 frames clear of both ends keeps out the frames that straddle a change of
        // the right channel. Part 1 covers frames 46148 to 86151.
        for (size_t i = size_t(part) * 44100 + 2048; i < size_t(part + 1) * 44100 - 2048; ++i) {
            source.insert(source.end(), {pcm[2 * i], pcm[2 * i + 1]});
            output.insert(output.end(), {decoded[2 * (i + encoded.delay)], decoded[2 * (i + encoded.delay) + 1]});
        }
        // Delay and margin are 0 because the copy above already applied both. In the last part,
        // anything that leaks into the silent right channel counts as noise.
        EXPECT_GT(aactest::SnrDb(source, output, 2, 0, 0), 30.0) << "part " << part;
    }
}

TEST(AacDecode, RateControlHoldsTheBitRateOverTenSeconds)
{
    struct Case {
        uint32_t rate;
        uint32_t channels;
        uint32_t bitRate;
        bool variable;
    };
    const Case cases[] = {{44100, 2, 96000, false}, {44100, 2, 64000, false}, {48000, 2, 128000, false},
                          {22050, 1, 32000, false}, {16000, 1, 24000, false}, {44100, 2, 96000, true},
                          {22050, 1, 32000, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz " + std::to_string(c.bitRate) + (c.variable ? " variable" : ""));
        AacSettings settings = Settings(c.rate, c.channels, c.bitRate);
        settings.variableRate = c.variable;
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(settings, MakeSignal(Signal::Music, c.rate, c.channels, 10.0), encoded));
        // Time is counted from the coded frames, not from the ten seconds of input, so the priming
        // and the filled-up last frame weigh on both sides of the division.
        const double seconds = encoded.units.size() * 1024.0 / c.rate;
        // Bytes() counts the access units alone; the ADTS headers added for ffmpeg do not enter
        // the rate.
        const double bitRate = encoded.Bytes() * 8.0 / seconds;
        // At 96000 bit/s the allowed range is 86400 to 105600, for constant and variable rate
        // alike.
        EXPECT_NEAR(bitRate, c.bitRate, 0.1 * c.bitRate);
        // The samples are not needed here; the call is made for the checks inside it.
        DecodeSilently(encoded, "rate");
    }
}

TEST(AacDecode, ConstantRatePadsSilenceAndVariableRateDoesNot)
{
    for (bool variable : {false, true}) {
        AacSettings settings = Settings(44100, 2, 96000);
        settings.variableRate = variable;
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(settings, MakeSignal(Signal::Silence, 44100, 2, 5.0), encoded));
        const double bitRate = encoded.Bytes() * 8.0 / (encoded.units.size() * 1024.0 / 44100);
        // Variable rate has to fall below 4800 bit/s on silence, while constant rate must still
        // fill 86400 to 105600.
        if (variable)
            EXPECT_LT(bitRate, 0.05 * 96000);
        else
            EXPECT_NEAR(bitRate, 96000, 0.1 * 96000);
        // Also shows that ffmpeg takes the padded units without complaint.
        DecodeSilently(encoded, variable ? "silence-variable" : "silence-constant");
    }
}

TEST(AacDecode, ResamplesToTheOutputRate)
{
    struct Case {
        uint32_t input;
        uint32_t output;
        uint32_t channels;
    };
    const Case cases[] = {{44100, 22050, 2}, {48000, 44100, 2}, {8000, 16000, 1}, {22050, 8000, 1}, {44100, 48000, 1}};
    // 440 Hz lies well below half of the lowest output rate, 8000 Hz, so the tone should survive
    // each conversion.
    const double hz = 440.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.input) + " to " + std::to_string(c.output));
        AacSettings settings = Settings(c.input, c.channels, 64000);
        settings.outputRate = c.output;
        const double seconds = 2.0;
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(settings, aactest::MakeTone(c.input, c.channels, seconds, hz, 12000.0), encoded));
        const uint64_t inputFrames = static_cast<uint64_t>(c.input * seconds);
        // Integer division rounded up: a fraction of an output sample at the end counts as a whole
        // one. For 48000 to 44100 Hz, 96000 input frames give 88200.
        EXPECT_EQ(encoded.sourceSamples, (inputFrames * c.output + c.input - 1) / c.input);
        const std::string path = ScratchPath("resampled.aac");
        ASSERT_TRUE(WriteWholeFile(path, aactest::Adts(encoded)));
        EXPECT_EQ(ProbedStream(path)["sample_rate"], std::to_string(c.output));
        std::remove(path.c_str());
        const std::vector<int16_t> decoded = DecodeSilently(encoded, "resampled");
        // The reference is made directly at the output rate and starts at phase zero like the
        // input. A resampler that shifted the tone in time or changed its level would lower the
        // ratio, since only the encoder's own delay is allowed for.
        const std::vector<int16_t> expected = aactest::MakeTone(c.output, c.channels, seconds, hz, 12000.0);
        EXPECT_GT(aactest::SnrDb(expected, decoded, c.channels, encoded.delay, 1024), 25.0);
    }
}
