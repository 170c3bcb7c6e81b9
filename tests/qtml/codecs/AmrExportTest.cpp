// AMR-NB and AMR-WB through the exporter, checked with readers we did not write: ffprobe
// and ffmpeg for the stream's shape, each mode's frame size and so its bit rate,
// GStreamer and mediainfo for the sample entry; the sound of spoken words against what
// was handed in.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kGstreamer, ETool::kGstreamerLibav, ETool::kMediainfo, ETool::kEspeak});

constexpr double kPi = 3.14159265358979323846;
constexpr OSType kAmrNb = FourCC("samr");
constexpr OSType kAmrWb = FourCC("sawb");

// What ffprobe and the file say of each codec.
struct CAmrCodec {
    OSType format;
    const char* codecName;
    const char* tag;
    int rate;
    int frameSamples;
};
const CAmrCodec kNarrowband = {kAmrNb, "amr_nb", "samr", 8000, 160};
const CAmrCodec kWideband = {kAmrWb, "amr_wb", "sawb", 16000, 320};

// A vowel-like sound: a 150 Hz buzz with its harmonics up to 3.4 kHz, louder in the
// right channel so that the downmix has something to mix.
void PlayBuzz(CTestSoundSource& sound, int16_t channels)
{
    const int32_t rate = sound.Rate();
    sound.PlayWith([rate, channels](uint64_t first, uint32_t frames, uint8_t* pcm) {
        for (uint32_t i = 0; i < frames; ++i) {
            const double t = static_cast<double>(first + i) / rate;
            double value = 0.0;
            for (int h = 1; h * 150 <= 3400; ++h)
                value += 0.3 / h * std::sin(2.0 * kPi * 150.0 * h * t);
            for (int c = 0; c < channels; ++c) {
                const uint16_t sample = static_cast<uint16_t>(std::lround(32767.0 * value * (c == 0 ? 0.8 : 1.0)));
                *pcm++ = static_cast<uint8_t>(sample);
                *pcm++ = static_cast<uint8_t>(sample >> 8);
            }
        }
    });
}

// Seconds of audio in buffers of 1/10 s.
std::vector<CSoundSpec> Seconds(double seconds, int32_t rate)
{
    const uint32_t total = static_cast<uint32_t>(std::lround(seconds * rate));
    const uint32_t each = static_cast<uint32_t>(rate / 10);
    std::vector<CSoundSpec> buffers;
    for (uint32_t at = 0; at < total; at += each)
        buffers.push_back({static_cast<TimeValue>(at), total - at < each ? total - at : each});
    return buffers;
}

uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at)
{
    return (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

// The payload of the file's first 'damr', empty when there is none.
std::vector<uint8_t> DamrPayload(const std::string& path)
{
    const std::vector<uint8_t> file = ReadWholeFile(path);
    for (size_t at = 4; at + 4 <= file.size(); ++at) {
        if (Big32(file, at) == FourCC("damr") && at >= 4) {
            const size_t size = Big32(file, at - 4);
            if (size >= 8 && at - 4 + size <= file.size())
                return std::vector<uint8_t>(file.begin() + static_cast<ptrdiff_t>(at + 4),
                                            file.begin() + static_cast<ptrdiff_t>(at - 4 + size));
        }
    }
    return {};
}

std::string Exported(CTestSoundSource& sound, OSType format, int32_t bitRate, uint32_t askedRate,
                     int16_t askedChannels, COutputFile& file)
{
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.soundFormat = format;
    settings.bitRate = bitRate;
    settings.sampleRate = askedRate << 16;
    settings.channels = askedChannels;
    if (session.SetSettings(SettingsContainer(settings)) != noErr || session.Add(sound) != noErr ||
        session.ExportTo(file.path) != noErr)
        return "export failed";
    return "";
}

struct CModeCase {
    const CAmrCodec* codec;
    int32_t bitRate;  // 'brat'; 0: the default
    int mode;         // the fastest mode not above it
    int frameBytes;   // the header byte and the mode's speech bits, rounded up to bytes
};

void PrintTo(const CModeCase& c, std::ostream* out)
{
    *out << c.codec->tag << " at " << c.bitRate;
}

class AmrModes : public testing::TestWithParam<CModeCase> {};

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

// What ffmpeg makes of the input, as mono 16-bit PCM at rate, band-limited to the band
// [low, high] Hz the codec keeps.
std::vector<int16_t> Band(const std::string& input, const std::string& inputOptions, int rate, int low, int high)
{
    const std::string out = ScratchPath("band.s16");
    const CCommandResult result = RunCommand(
        "ffmpeg -nostdin -v error -y " + inputOptions + " -i " + ShellQuoted(input) + " -af aresample=" +
        std::to_string(rate) + ",highpass=f=" + std::to_string(low) + ",lowpass=f=" + std::to_string(high) +
        " -ac 1 -f s16le " + ShellQuoted(out));
    std::vector<int16_t> samples = result.exitCode == 0 ? Samples(ReadWholeFile(out)) : std::vector<int16_t>{};
    std::remove(out.c_str());
    return samples;
}

// The signal-to-noise ratio of decoded against source, at the delay (up to 40 ms at
// rate) that gives the best one: the codec's own delay is not a fault.
double BestSnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, int rate)
{
    double best = -100.0;
    for (size_t delay = 0; delay <= static_cast<size_t>(rate / 25); ++delay) {
        double signal = 0.0, noise = 0.0;
        for (size_t i = 0; i < source.size(); ++i) {
            const double a = source[i];
            const double b = i + delay < decoded.size() ? decoded[i + delay] : 0.0;
            signal += a * a;
            noise += (a - b) * (a - b);
        }
        if (noise > 0.0)
            best = std::max(best, 10.0 * std::log10(signal / noise));
    }
    return best;
}

}  // namespace

// Every frame is one 20 ms sample of the mode the bit rate chose, named in its header byte
// and in the mode set of 'damr'; ffmpeg decodes the stream without a word.
TEST_P(AmrModes, TheBitRateChoosesTheFastestModeNotAboveIt)
{
    const CModeCase& c = GetParam();
    const CAmrCodec& codec = *c.codec;
    COutputFile file("amr-mode.3gp");
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(2.0, 44100), 1);
    PlayBuzz(sound, 2);
    ASSERT_EQ(Exported(sound, codec.format, c.bitRate, 0, 0, file), "");

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], codec.codecName);
    EXPECT_EQ(streams[0]["codec_tag_string"], codec.tag);
    EXPECT_EQ(streams[0]["sample_rate"], std::to_string(codec.rate));
    EXPECT_EQ(streams[0]["channels"], "1");
    EXPECT_EQ(ProbeFormat(file.path)["tag:major_brand"], "3gp6");
    // Two seconds and the codec's delay: one frame more.
    const std::vector<CPacket> packets = ProbePackets(file.path);
    EXPECT_EQ(packets.size(), 101u);
    const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
    for (const CPacket& packet : packets) {
        EXPECT_EQ(packet.size, c.frameBytes);
        // The edit list ends the last frame where the source ends.
        if (&packet != &packets.back()) {
            EXPECT_EQ(packet.duration, codec.frameSamples);
        }
        EXPECT_TRUE(packet.key);
        ASSERT_LT(static_cast<size_t>(packet.pos), bytes.size());
        EXPECT_EQ(bytes[static_cast<size_t>(packet.pos)], 0x04 | (c.mode << 3)) << "frame at " << packet.pos;
    }
    const std::vector<uint8_t> damr = DamrPayload(file.path);
    ASSERT_EQ(damr.size(), 9u);
    EXPECT_EQ(Big32(damr, 0), FourCC("VLMR"));
    EXPECT_EQ((damr[5] << 8) | damr[6], 1 << c.mode);  // mode set
    EXPECT_EQ(damr[7], 0);                            // mode change period
    EXPECT_EQ(damr[8], 1);                            // frames per sample
    EXPECT_EQ(DecodeComplaints(file.path), "");
    RecordProperty("bits_per_second", std::to_string(c.frameBytes * 8 * 50));
}

INSTANTIATE_TEST_SUITE_P(
    Narrowband, AmrModes,
    testing::Values(CModeCase{&kNarrowband, 0, 7, 32}, CModeCase{&kNarrowband, 1000, 0, 13},
                    CModeCase{&kNarrowband, 4750, 0, 13}, CModeCase{&kNarrowband, 5150, 1, 14},
                    CModeCase{&kNarrowband, 5899, 1, 14}, CModeCase{&kNarrowband, 5900, 2, 16},
                    CModeCase{&kNarrowband, 6700, 3, 18}, CModeCase{&kNarrowband, 7400, 4, 20},
                    CModeCase{&kNarrowband, 7950, 5, 21}, CModeCase{&kNarrowband, 10199, 5, 21},
                    CModeCase{&kNarrowband, 10200, 6, 27}, CModeCase{&kNarrowband, 12200, 7, 32},
                    CModeCase{&kNarrowband, 128000, 7, 32}));

INSTANTIATE_TEST_SUITE_P(
    Wideband, AmrModes,
    testing::Values(CModeCase{&kWideband, 0, 2, 33}, CModeCase{&kWideband, 1000, 0, 18},
                    CModeCase{&kWideband, 6600, 0, 18}, CModeCase{&kWideband, 8850, 1, 24},
                    CModeCase{&kWideband, 12649, 1, 24}, CModeCase{&kWideband, 12650, 2, 33},
                    CModeCase{&kWideband, 14250, 3, 37}, CModeCase{&kWideband, 15850, 4, 41},
                    CModeCase{&kWideband, 18250, 5, 47}, CModeCase{&kWideband, 19850, 6, 51},
                    CModeCase{&kWideband, 23050, 7, 59}, CModeCase{&kWideband, 23850, 8, 61},
                    CModeCase{&kWideband, 128000, 8, 61}));

// Whatever the source's rate and channels, and whatever rate and channels the settings
// ask for, the track is mono at the codec's rate and as long as the source.
TEST(AmrShapes, AnySourceBecomesMonoAtTheCodecsRateOfTheSameLength)
{
    struct Case {
        const CAmrCodec* codec;
        int32_t rate;
        int16_t channels;
        uint32_t askedRate;
        int16_t askedChannels;
    };
    const Case cases[] = {{&kNarrowband, 8000, 1, 0, 0},     {&kNarrowband, 11025, 1, 0, 0},
                          {&kNarrowband, 44100, 2, 44100, 2}, {&kNarrowband, 48000, 6, 0, 0},
                          {&kNarrowband, 16000, 2, 8000, 1},  {&kWideband, 16000, 1, 0, 0},
                          {&kWideband, 8000, 1, 0, 0},        {&kWideband, 44100, 2, 48000, 2},
                          {&kWideband, 48000, 6, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.codec->tag) + " from " + std::to_string(c.rate) + " Hz, " +
                     std::to_string(c.channels) + " channels");
        COutputFile file("amr-shape.3gp");
        CTestSoundSource sound(c.rate, c.channels, 16, k16BitLittleEndianFormat, Seconds(2.0, c.rate), 2);
        PlayBuzz(sound, c.channels);
        ASSERT_EQ(Exported(sound, c.codec->format, 0, c.askedRate, c.askedChannels, file), "");
        std::vector<CFields> streams = ProbeStreams(file.path);
        ASSERT_EQ(streams.size(), 1u);
        EXPECT_EQ(streams[0]["codec_name"], c.codec->codecName);
        EXPECT_EQ(streams[0]["sample_rate"], std::to_string(c.codec->rate));
        EXPECT_EQ(streams[0]["channels"], "1");
        EXPECT_EQ(ProbePackets(file.path).size(), 101u);
        EXPECT_EQ(DecodeComplaints(file.path), "");
        // The buzz comes through: far louder than the codec's noise floor.
        const std::vector<int16_t> decoded = DecodedSamples(file.path);
        const size_t skip = static_cast<size_t>(c.codec->rate / 5);
        // From the edit list's start, past the delay, to the end of the last frame.
        ASSERT_GE(decoded.size(), 100u * static_cast<size_t>(c.codec->frameSamples));
        ASSERT_LT(decoded.size(), 101u * static_cast<size_t>(c.codec->frameSamples));
        double energy = 0.0;
        for (size_t i = skip; i < decoded.size(); ++i)
            energy += static_cast<double>(decoded[i]) * decoded[i];
        EXPECT_GT(std::sqrt(energy / (decoded.size() - skip)), 3000.0);
    }
}

// GStreamer and mediainfo read the sample entries as AMR, mono at the codec's rate.
// GStreamer's AMR-WB decoder (from libav) cannot negotiate its planar output here, so
// for AMR-WB its demuxer alone stands in for the discoverer.
TEST(AmrReaders, GstreamerAndMediainfoReadTheTrack)
{
    struct Case {
        const CAmrCodec* codec;
        const char* mediainfo;
        const char* gstreamer;  // a command, the file's path, and what follows it
        const char* after;
        const char* caps[3];
    };
    const Case cases[] = {
        {&kNarrowband, "AMR|8000|1|samr\n", "gst-discoverer-1.0 ", "",
         {"audio #1: Adaptive Multi Rate (AMR)", "Channels: 1", "Sample rate: 8000"}},
        {&kWideband, "AMR|16000|1|sawb\n", "gst-launch-1.0 -v filesrc location=", " ! qtdemux ! fakesink",
         {"audio/AMR-WB", "rate=(int)16000", "channels=(int)1"}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codec->tag);
        COutputFile file("amr-readers.3gp");
        CTestSoundSource sound(22050, 1, 16, k16BitLittleEndianFormat, Seconds(1.0, 22050), 3);
        PlayBuzz(sound, 1);
        ASSERT_EQ(Exported(sound, c.codec->format, 0, 0, 0, file), "");
        const std::string info = RunCommand("mediainfo --Inform='Audio;%Format%|%SamplingRate%|%Channel(s)%|%CodecID%' " +
                                            ShellQuoted(file.path))
                                     .output;
        EXPECT_EQ(info, c.mediainfo);
        const CCommandResult read = RunCommand(c.gstreamer + ShellQuoted(file.path) + c.after, true);
        EXPECT_EQ(read.exitCode, 0) << read.output;
        for (const char* line : c.caps)
            EXPECT_NE(read.output.find(line), std::string::npos) << line << " in\n" << read.output;
    }
}

// Spoken words at 22.05 kHz, coded at the slowest, a middle and the fastest mode of each
// codec: the sound in the codec's band keeps to its source the better the faster the mode.
TEST(AmrSpeech, SpokenWordsKeepAnSnrThatGrowsWithTheMode)
{
    const std::string wav = ScratchPath("speech.wav");
    const CCommandResult spoken = RunCommand("espeak-ng -w " + ShellQuoted(wav) +
                                                 " 'A speech codec keeps every word of this sentence clear enough to follow.'",
                                             true);
    ASSERT_EQ(spoken.exitCode, 0) << spoken.output;
    const std::string raw = ScratchPath("speech.s16");
    ASSERT_EQ(RunCommand("ffmpeg -nostdin -v error -y -i " + ShellQuoted(wav) + " -ar 22050 -ac 1 -f s16le " +
                         ShellQuoted(raw)).exitCode,
              0);
    const std::vector<uint8_t> speech = ReadWholeFile(raw);
    std::remove(wav.c_str());
    ASSERT_GT(speech.size(), 22050u * 2);

    struct Case {
        const CAmrCodec* codec;
        int low;  // Hz, the codec's band
        int high;
        int32_t bitRates[3];
        double lowest[3];  // dB
    };
    const Case cases[] = {{&kNarrowband, 300, 3400, {4750, 7950, 12200}, {4.0, 6.0, 7.0}},
                          {&kWideband, 50, 7000, {6600, 12650, 23850}, {5.0, 8.0, 9.5}}};
    for (const Case& c : cases) {
        const std::vector<int16_t> reference = Band(raw, "-f s16le -ar 22050 -ac 1", c.codec->rate, c.low, c.high);
        double previous = -100.0;
        for (int m = 0; m < 3; ++m) {
            SCOPED_TRACE(std::string(c.codec->tag) + " at " + std::to_string(c.bitRates[m]) + " bit/s");
            COutputFile file("amr-speech.3gp");
            const uint32_t frames = static_cast<uint32_t>(speech.size() / 2);
            CTestSoundSource sound(22050, 1, 16, k16BitLittleEndianFormat, Seconds(frames / 22050.0, 22050), 4);
            sound.PlayWith([&speech, frames](uint64_t first, uint32_t count, uint8_t* pcm) {
                for (uint32_t i = 0; i < 2 * count; ++i)
                    pcm[i] = first + i / 2 < frames ? speech[2 * first + i] : 0;
            });
            ASSERT_EQ(Exported(sound, c.codec->format, c.bitRates[m], 0, 0, file), "");
            EXPECT_EQ(DecodeComplaints(file.path), "");
            const double snr = BestSnrDb(reference, Band(file.path, "", c.codec->rate, c.low, c.high), c.codec->rate);
            EXPECT_GE(snr, c.lowest[m]);
            EXPECT_GT(snr, previous + 0.25);
            previous = snr;
            RecordProperty(std::string("snr_db_") + c.codec->tag + "_" + std::to_string(c.bitRates[m]),
                           std::to_string(snr));
        }
    }
    std::remove(raw.c_str());
}
