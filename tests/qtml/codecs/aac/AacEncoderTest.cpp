/*
 * Checks the encoder without a decoder: which settings it refuses, what it reports about itself,
 * how many units it makes and how large they get. Refusals and reported values are tested on
 * CAacEncoder directly, while whole encodings go through aactest::Encode, which opens, feeds,
 * flushes and collects in the right order. Conversions and chunking are checked by encoding the
 * same sound in two ways and asking for identical units, so no reference bitstreams have to be
 * kept.
 */
#include <gtest/gtest.h>

#include <vector>

#include "qtml/codecs/aac/AacEncoder.h"
#include "tests/qtml/codecs/aac/AacTestSupport.h"

using aactest::Encoded;
using aactest::MakeSignal;
using aactest::Signal;

namespace {

// The unnamed namespace keeps this apart from the function of the same name in AacDecodeTest.cpp,
// so both can be linked into one program.
AacSettings Settings(uint32_t rate, uint32_t channels, uint32_t bitRate = 0)
{
    AacSettings settings;
    settings.inputRate = rate;
    settings.inputChannels = channels;
    settings.bitRate = bitRate;
    return settings;
}

}  // namespace

TEST(AacEncoder, RefusesWhatItCannotEncode)
{
    struct Case {
        const char* what;
        AacSettings settings;
    };
    std::vector<Case> cases;
    // Every case starts from fresh 44100 Hz stereo settings and changes one field, so a refusal
    // can be traced to that field.
    auto add = [&](const char* what, auto change) {
        AacSettings settings = Settings(44100, 2);
        change(settings);
        cases.push_back({what, settings});
    };
    add("no input rate", [](AacSettings& s) { s.inputRate = 0; });
    add("no channels", [](AacSettings& s) { s.inputChannels = 0; });
    add("three channels", [](AacSettings& s) { s.inputChannels = 3; });
    add("three output channels", [](AacSettings& s) { s.outputChannels = 3; });
    add("24-bit samples", [](AacSettings& s) { s.bitsPerSample = 24; });
    // An AudioSpecificConfig names the usual rates by an index into a fixed table, and 44000 is
    // not in that table.
    add("output rate without an index", [](AacSettings& s) { s.outputRate = 44000; });
    // 96000 does have an index in that table, so this is a separate limit. It holds for the output
    // only: the next test opens an encoder with 96000 Hz input.
    add("output rate above 48 kHz", [](AacSettings& s) { s.outputRate = 96000; });
    for (const Case& c : cases) {
        CAacEncoder encoder;
        EXPECT_FALSE(encoder.Open(c.settings)) << c.what;
        EXPECT_FALSE(encoder.IsOpen()) << c.what;
        // Four zero bytes are one frame of 16-bit stereo, input an open encoder would take, so the
        // refusal comes from the failed Open.
        EXPECT_FALSE(encoder.Encode("\0\0\0\0", 1)) << c.what;
        EXPECT_FALSE(encoder.Flush()) << c.what;
    }
}

TEST(AacEncoder, AnswersItsConfigurationAndDefaults)
{
    struct Case {
        AacSettings settings;
        uint32_t rate;
        uint32_t channels;
        uint32_t bitRate;
        // Object type 2, frequency index, channel configuration; at 24 kHz and below
        // the extension that says there is no SBR.
        std::vector<uint8_t> config;
    };
    // With no output rate asked for, 96000 Hz input is expected to come out at 48000.
    AacSettings resampled = Settings(96000, 1);
    AacSettings toMono = Settings(44100, 2);
    toMono.outputChannels = 1;
    toMono.outputRate = 8000;
    // The cap is 6144 bits for each frame of 1024 samples: 6144 * 8000 / 1024 = 48000 bit/s for
    // one channel.
    AacSettings tooFast = Settings(8000, 1, 1000000);
    // Without a requested bit rate the rows expect 32000 per output channel. The first two config
    // bytes hold 5 bits of object type, 4 of frequency index and 4 of channel configuration: 0x11
    // 0x88 reads as 2, 3 (48000 Hz) and 1.
    const Case cases[] = {
        {Settings(44100, 2), 44100, 2, 64000, {0x12, 0x10}},
        {Settings(48000, 1), 48000, 1, 32000, {0x11, 0x88}},
        {resampled, 48000, 1, 32000, {0x11, 0x88}},
        {Settings(32000, 2), 32000, 2, 64000, {0x12, 0x90}},
        {Settings(24000, 2), 24000, 2, 64000, {0x13, 0x10, 0x56, 0xE5, 0x00}},
        {toMono, 8000, 1, 32000, {0x15, 0x88, 0x56, 0xE5, 0x00}},
        {tooFast, 8000, 1, 48000, {0x15, 0x88, 0x56, 0xE5, 0x00}},  // at most 6144 bits a channel per frame
    };
    for (const Case& c : cases) {
        CAacEncoder encoder;
        ASSERT_TRUE(encoder.Open(c.settings));
        EXPECT_EQ(encoder.SampleRate(), c.rate);
        EXPECT_EQ(encoder.Channels(), c.channels);
        EXPECT_EQ(encoder.BitRate(), c.bitRate);
        EXPECT_EQ(encoder.AudioSpecificConfig(), c.config);
        EXPECT_EQ(encoder.EncoderDelay(), 1024u);
        // 768 bytes are the 6144 bits a channel may use in one frame.
        EXPECT_EQ(encoder.BufferSizeBytes(), 768u * c.channels);
    }
}

TEST(AacEncoder, CodesEverySampleAndOneFrameOfPriming)
{
    const size_t lengths[] = {1, 1023, 1024, 1025, 44100};
    for (size_t length : lengths) {
        std::vector<int16_t> pcm = MakeSignal(Signal::Music, 44100, 2, 1.1);
        // The signal is longer than the longest length tested, so this only cuts and never pads
        // with zeros.
        pcm.resize(length * 2);
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(Settings(44100, 2), pcm, encoded));
        EXPECT_EQ(encoded.sourceSamples, length);
        // Input is rounded up to whole frames, plus one for the priming: 1024 samples give 1 + 1 =
        // 2 units, 1025 give 3.
        EXPECT_EQ(encoded.units.size(), (length + 1023) / 1024 + 1) << length;
    }

    CAacEncoder encoder;
    ASSERT_TRUE(encoder.Open(Settings(44100, 2)));
    EXPECT_TRUE(encoder.Encode(nullptr, 0));
    // A null pointer is accepted only with a count of 0. The refused call leaves the encoder
    // usable, as the Flush after it succeeds.
    EXPECT_FALSE(encoder.Encode(nullptr, 10));
    EXPECT_TRUE(encoder.Flush());
    EXPECT_EQ(encoder.PendingAccessUnits(), 0u) << "no input, no frames";
    EXPECT_FALSE(encoder.Encode("\0\0\0\0", 1)) << "flushed";
    // A second Flush is harmless, whereas input after the first one is refused.
    EXPECT_TRUE(encoder.Flush());
    std::vector<uint8_t> unit;
    EXPECT_FALSE(encoder.PopAccessUnit(unit));
}

TEST(AacEncoder, GivesTheSameUnitsHoweverTheInputIsCut)
{
    const std::vector<int16_t> pcm = MakeSignal(Signal::Music, 32000, 2, 0.7);
    AacSettings settings = Settings(32000, 2, 96000);
    // A different output rate brings the resampler in, whose state must carry over from one call
    // to the next just like a partly filled frame.
    settings.outputRate = 24000;
    Encoded whole;
    // The chunk size is given as the number of values, twice the number of frames, so all input
    // goes in with a single call.
    ASSERT_TRUE(aactest::Encode(settings, pcm.data(), pcm.size() / 2, pcm.size(), whole));
    // None of these sizes divides a frame of 1024 evenly, except the single sample; 4097 is one
    // more than four frames.
    for (size_t chunk : {size_t{1}, size_t{333}, size_t{4097}}) {
        Encoded pieces;
        ASSERT_TRUE(aactest::Encode(settings, pcm.data(), pcm.size() / 2, chunk, pieces));
        EXPECT_EQ(pieces.units, whole.units) << "chunks of " << chunk;
    }
}

TEST(AacEncoder, ConvertsSampleFormatAndChannelsExactly)
{
    // 8-bit unsigned input is 16-bit input with the low byte zero.
    const size_t frames = 5000;
    std::vector<uint8_t> eightBit(frames * 2);
    std::vector<int16_t> sixteen(frames * 2);
    for (size_t i = 0; i < eightBit.size(); ++i) {
        // A square wave with a period of 40 frames, the right channel 7 higher: the left switches
        // between 228 and 28, the right between 235 and 35, so nothing wraps in 8 bits.
        eightBit[i] = static_cast<uint8_t>(128 + 100 * ((i / 2) % 40 < 20 ? 1 : -1) + (i % 2) * 7);
        // 128 is the zero level of unsigned samples: 228 becomes 100 * 256 = 25600.
        sixteen[i] = static_cast<int16_t>((eightBit[i] - 128) * 256);
    }
    AacSettings eight = Settings(22050, 2);
    eight.bitsPerSample = 8;
    Encoded fromEight;
    Encoded fromSixteen;
    ASSERT_TRUE(aactest::Encode(eight, eightBit.data(), frames, 1000, fromEight));
    ASSERT_TRUE(aactest::Encode(Settings(22050, 2), sixteen, fromSixteen));
    EXPECT_EQ(fromEight.units, fromSixteen.units);

    // Mono to stereo doubles the channel; stereo to mono averages the two.
    const std::vector<int16_t> mono = MakeSignal(Signal::Music, 22050, 1, 0.5);
    std::vector<int16_t> doubled;
    std::vector<int16_t> pair;
    for (int16_t sample : mono) {
        doubled.insert(doubled.end(), {sample, sample});
        // Clearing the lowest bit and moving the two channels 100 apart makes the average exact: 7
        // becomes 6, then 106 and -94, whose mean is 6 again. The evens below have to be built the
        // same way.
        const int16_t even = static_cast<int16_t>(sample & ~1);
        pair.insert(pair.end(), {static_cast<int16_t>(even + 100), static_cast<int16_t>(even - 100)});
    }
    AacSettings upmix = Settings(22050, 1);
    upmix.outputChannels = 2;
    Encoded upmixed;
    Encoded stereo;
    ASSERT_TRUE(aactest::Encode(upmix, mono, upmixed));
    ASSERT_TRUE(aactest::Encode(Settings(22050, 2), doubled, stereo));
    EXPECT_EQ(upmixed.channels, 2u);
    EXPECT_EQ(upmixed.units, stereo.units);

    std::vector<int16_t> evens;
    for (int16_t sample : mono)
        evens.push_back(static_cast<int16_t>(sample & ~1));
    AacSettings downmix = Settings(22050, 2);
    downmix.outputChannels = 1;
    Encoded downmixed;
    Encoded single;
    ASSERT_TRUE(aactest::Encode(downmix, pair, downmixed));
    ASSERT_TRUE(aactest::Encode(Settings(22050, 1), evens, single));
    EXPECT_EQ(downmixed.channels, 1u);
    EXPECT_EQ(downmixed.units, single.units);
}

TEST(AacEncoder, KeepsEveryUnitWithinTheDecoderBuffer)
{
    struct Case {
        uint32_t rate;
        uint32_t channels;
        uint32_t bitRate;
        bool variable;
    };
    // The first two rates sit exactly on the cap of 6144 bits a channel per frame: 2 * 48000 at 8
    // kHz, and 288000 for one channel at 48 kHz.
    const Case cases[] = {{8000, 2, 96000, false}, {48000, 1, 288000, true}, {44100, 2, 256000, false}};
    for (const Case& c : cases) {
        AacSettings settings = Settings(c.rate, c.channels, c.bitRate);
        settings.variableRate = c.variable;
        Encoded encoded;
        ASSERT_TRUE(aactest::Encode(settings, MakeSignal(Signal::Extremes, c.rate, c.channels, 2.0), encoded));
        // The limit applies to each unit, so the largest one is checked and not the average.
        EXPECT_LE(encoded.LargestUnit(), 768u * c.channels) << c.rate << " Hz, " << c.channels << " channels";
    }
}
