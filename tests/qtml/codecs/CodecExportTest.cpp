// H.263 and AAC through the exporter, checked with ffprobe and ffmpeg: sizes, rates, key
// frames and durations for a table of formats; picture and sound quality against what
// was handed in; the bit rates asked for, over ten seconds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <iterator>

#include "tests/qtml/codecs/CodecExportTesting.h"
#include "tests/support/ClientExportSession.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kAtomicParsley});

constexpr double kPi = 3.14159265358979323846;

// 16-bit sample n of channel c: a 1 kHz tone, the right channel a little quieter, with
// hiss at a level below it when asked for.
int16_t ToneSample(uint64_t n, int c, int32_t rate, double hiss)
{
    double tone = (c == 0 ? 0.5 : 0.4) * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(n) / rate);
    uint32_t state = static_cast<uint32_t>(n * 2 + c) * 2654435761u;
    state ^= state >> 15;
    state *= 2246822519u;
    state ^= state >> 13;
    double noise = hiss * (static_cast<double>(state) / 4294967295.0 - 0.5);
    return static_cast<int16_t>(std::lround(32767.0 * (tone + noise)));
}

void PlayTone(CTestSoundSource& sound, int16_t channels, double hiss)
{
    const int32_t rate = sound.Rate();
    sound.PlayWith([rate, channels, hiss](uint64_t first, uint32_t frames, uint8_t* pcm) {
        for (uint32_t i = 0; i < frames; ++i) {
            for (int c = 0; c < channels; ++c) {
                uint16_t value = static_cast<uint16_t>(ToneSample(first + i, c, rate, hiss));
                *pcm++ = static_cast<uint8_t>(value);
                *pcm++ = static_cast<uint8_t>(value >> 8);
            }
        }
    });
}

// Seconds of audio, to the nearest sample frame, in buffers of 1/10 s.
std::vector<CSoundSpec> Seconds(double seconds, int32_t rate)
{
    const uint32_t total = static_cast<uint32_t>(std::lround(seconds * rate));
    const uint32_t each = static_cast<uint32_t>(rate / 10);
    std::vector<CSoundSpec> buffers;
    for (uint32_t at = 0; at < total; at += each)
        buffers.push_back({static_cast<TimeValue>(at), total - at < each ? total - at : each});
    return buffers;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& bytes)
{
    std::vector<int16_t> samples(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

double Number(const std::string& text)
{
    return std::atof(text.c_str());
}

uint64_t StreamBytes(const std::vector<CPacket>& packets, int stream)
{
    uint64_t bytes = 0;
    for (const CPacket& packet : packets) {
        if (packet.stream == stream)
            bytes += static_cast<uint64_t>(packet.size);
    }
    return bytes;
}

struct CChunkSpan {
    size_t track;
    uint32_t offset;
    double start;  // seconds
    double end;
};

// Where each chunk of every track starts and ends, in seconds, in file order: the file's
// 'stsc' and 'stco' say which packets ffprobe reads from each chunk, ffprobe's packets
// when they play.
std::vector<CChunkSpan> ChunkSpans(const std::string& path, const std::vector<CPacket>& packets, const double* timeBase)
{
    const std::vector<uint8_t> file = ReadWholeFile(path);
    const std::vector<CFileBox> stscs = BoxesOfType(file, "stsc"), stcos = BoxesOfType(file, "stco");
    std::vector<CChunkSpan> spans;
    for (size_t track = 0; track < stscs.size() && track < stcos.size(); ++track) {
        const size_t stsc = stscs[track].payload, stco = stcos[track].payload;
        const uint32_t entries = BigEndian32(file, stsc + 4), chunks = BigEndian32(file, stco + 4);
        std::vector<CPacket> mine;
        for (const CPacket& packet : packets) {
            if (packet.stream == static_cast<int>(track))
                mine.push_back(packet);
        }
        std::sort(mine.begin(), mine.end(), [](const CPacket& a, const CPacket& b) { return a.pos < b.pos; });
        size_t next = 0;
        for (uint32_t chunk = 1, entry = 0; chunk <= chunks; ++chunk) {
            while (entry + 1 < entries && BigEndian32(file, stsc + 8 + 12 * (entry + 1)) <= chunk)
                ++entry;
            const uint32_t samples = BigEndian32(file, stsc + 8 + 12 * entry + 4);
            if (next + samples > mine.size())
                break;
            const CPacket& first = mine[next];
            const CPacket& last = mine[next + samples - 1];
            const uint32_t offset = BigEndian32(file, stco + 8 + 4 * (chunk - 1));
            EXPECT_EQ(static_cast<uint32_t>(first.pos), offset);
            spans.push_back({track, offset, first.pts * timeBase[track], (last.pts + last.duration) * timeBase[track]});
            next += samples;
        }
    }
    std::sort(spans.begin(), spans.end(), [](const CChunkSpan& a, const CChunkSpan& b) { return a.offset < b.offset; });
    return spans;
}

// How long each chunk lasts, in seconds.
std::vector<double> ChunkSeconds(const std::string& path, const std::vector<CPacket>& packets, const double* timeBase)
{
    std::vector<double> seconds;
    for (const CChunkSpan& span : ChunkSpans(path, packets, timeBase))
        seconds.push_back(span.end - span.start);
    return seconds;
}

struct CVideoCase {
    int16_t width;
    int16_t height;
    int16_t askedWidth;  // 'fsiz'; 0: as the source
    int16_t askedHeight;
    int16_t codedWidth;
    int16_t codedHeight;
    TimeScale scale;
    TimeValue frameDuration;
    const char* frameRate;  // as ffprobe writes it
    int frames;
    int32_t keyFrameRate;
    int32_t bitsPerSecond;  // 0: the exporter's default for the size and rate
    int level;              // what 'd263' claims: the lowest holding the stream's busiest second
};

// Annex X's peak rates, which a stream of the level keeps to over any second.
uint32_t LevelPeak(int level)
{
    switch (level) {
    case 10:
        return 64000;
    case 20:
    case 45:
        return 128000;
    case 30:
        return 384000;
    case 40:
        return 2048000;
    case 50:
        return 4096000;
    case 60:
        return 8192000;
    default:
        return 16384000;
    }
}

// The most bits per second of any run of a second's worth of pictures, as a level
// counts them.
double BusiestSecond(const std::vector<CPacket>& packets, int stream, double frameRate)
{
    std::vector<int64_t> sizes;
    for (const CPacket& packet : packets) {
        if (packet.stream == stream)
            sizes.push_back(packet.size);
    }
    const size_t window = static_cast<size_t>(std::lround(frameRate));
    double busiest = 0;
    for (size_t first = 0; first + window <= sizes.size() || (first == 0 && !sizes.empty()); ++first) {
        int64_t bytes = 0;
        for (size_t i = first; i < first + window && i < sizes.size(); ++i)
            bytes += sizes[i];
        busiest = std::max(busiest, static_cast<double>(bytes) * 8 * frameRate / static_cast<double>(window));
    }
    return busiest;
}

struct CAudioCase {
    int32_t rate;
    int16_t channels;
    uint32_t askedRate;  // 'ssrt'; 0: as the source
    int16_t askedChannels;
    int32_t bitRate;     // 'brat'; 0: the encoder's default
    int32_t codedRate;
    int16_t codedChannels;
};

struct CCodecCase {
    const char* name;
    CVideoCase video;
    CAudioCase audio;
};

void PrintTo(const CCodecCase& c, std::ostream* out)
{
    *out << c.name;
}

class CodecExport : public testing::TestWithParam<CCodecCase> {};

}  // namespace

TEST_P(CodecExport, FfprobeReadsH263AndAacOfTheAskedShapeAndFfmpegDecodesThemSilently)
{
    const CCodecCase& c = GetParam();
    const CVideoCase& v = c.video;
    const CAudioCase& a = c.audio;
    COutputFile file("codecs.3gp");
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.keyFrameRate = v.keyFrameRate;
    settings.dataRate = v.bitsPerSecond / 8;
    settings.frameWidth = v.askedWidth;
    settings.frameHeight = v.askedHeight;
    settings.sampleRate = a.askedRate << 16;
    settings.channels = a.askedChannels;
    settings.bitRate = a.bitRate;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(v.width, v.height, v.scale, Frames(v.frames, v.frameDuration), 1);
    Paint(video);
    const double seconds = static_cast<double>(v.frames) * v.frameDuration / v.scale;
    CTestSoundSource sound(a.rate, a.channels, 16, k16BitLittleEndianFormat, Seconds(seconds, a.rate), 2);
    PlayTone(sound, a.channels, 0.01);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_name"], "h263");
    EXPECT_EQ(streams[0]["codec_tag_string"], "s263");
    EXPECT_EQ(streams[0]["width"], std::to_string(v.codedWidth));
    EXPECT_EQ(streams[0]["height"], std::to_string(v.codedHeight));
    EXPECT_EQ(streams[0]["r_frame_rate"], v.frameRate);
    EXPECT_EQ(streams[0]["nb_frames"], std::to_string(v.frames));
    EXPECT_NEAR(Number(streams[0]["duration"]), seconds, 1e-6);
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_EQ(streams[1]["codec_tag_string"], "mp4a");
    EXPECT_EQ(streams[1]["profile"], "LC");
    EXPECT_EQ(streams[1]["sample_rate"], std::to_string(a.codedRate));
    EXPECT_EQ(streams[1]["channels"], std::to_string(a.codedChannels));
    EXPECT_NEAR(Number(streams[1]["duration"]), seconds, 0.001);
    EXPECT_EQ(ProbeFormat(file.path)["tag:major_brand"], "3gp6");
    // Another reader of the sample entries: 'd263' with its profile, and the 'esds'.
    const std::string tracks = RunCommand("AtomicParsley " + ShellQuoted(file.path) + " -T 1", true).output;
    EXPECT_NE(tracks.find("H.263 Baseline Profile, Level " + std::to_string(v.level) + "."), std::string::npos)
        << tracks;
    EXPECT_NE(tracks.find("MPEG-4 AAC Low Complexity/LC Profile"), std::string::npos) << tracks;

    // Chunks of at most a second, sizes in 'stsz'; key frames exactly where the settings
    // put them, and only there.
    std::vector<CPacket> packets = ProbePackets(file.path);
    // The level's claim holds: its peak rate over the busiest second.
    const double busiest = BusiestSecond(packets, 0, static_cast<double>(v.scale) / v.frameDuration);
    EXPECT_LE(busiest, LevelPeak(v.level));
    RecordProperty("busiest_second_bits", std::to_string(busiest));
    const double timeBase[] = {1.0 / v.scale, 1.0 / a.codedRate};
    for (double chunk : ChunkSeconds(file.path, packets, timeBase))
        EXPECT_LE(chunk, 1.0 + 1e-9);
    EXPECT_EQ(AtomTrace(file.path).find("type:'stz2'"), std::string::npos);
    int frame = 0;
    for (const CPacket& packet : packets) {
        if (packet.stream != 0)
            continue;
        bool key = frame == 0 || (v.keyFrameRate > 0 && frame % v.keyFrameRate == 0);
        EXPECT_EQ(packet.key, key) << "frame " << frame;
        ++frame;
    }

    // The edit list leaves the priming out; ffmpeg drops whole access units past the
    // edit's end, not the padding inside the last one.
    const double decodedFrames =
        static_cast<double>(DecodedAudio(file.path, "s16le").size() / (2u * static_cast<size_t>(a.codedChannels)));
    EXPECT_GE(decodedFrames, std::floor(seconds * a.codedRate));
    EXPECT_LT(decodedFrames, seconds * a.codedRate + 1024);
    EXPECT_EQ(DecodeComplaints(file.path), "");

    // faad takes AAC at 24 kHz and below for implicit SBR, at twice the rate, unless the
    // configuration says otherwise. It reads the whole media, priming and padding
    // included, and leaves a unit or two at the ends out of what it decodes.
    const CFaadReport faad = FaadReport(file.path);
    const double mediaFrames = seconds * a.codedRate;
    EXPECT_EQ(faad.summary.compare(0, 6, "LC AAC"), 0) << faad.summary;
    EXPECT_EQ(faad.rate, a.codedRate) << faad.summary;
    EXPECT_NEAR(faad.seconds, seconds, 2.0 * 1024 / a.codedRate + 0.001) << faad.summary;
    EXPECT_NEAR(static_cast<double>(faad.decodedFrames), mediaFrames, 3 * 1024) << faad.summary;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CodecExport,
    testing::Values(
        CCodecCase{"Sqcif15FpsKeyEvery5At64kWith8kMono",
                   {128, 96, 0, 0, 128, 96, 90000, 6000, "15/1", 15, 5, 64000, 10},
                   {8000, 1, 0, 0, 0, 8000, 1}},
        CCodecCase{"Qcif15FpsAtTheDefaultRateWith16kStereo",
                   {176, 144, 0, 0, 176, 144, 600, 40, "15/1", 15, 15, 0, 45},
                   {16000, 2, 0, 0, 0, 16000, 2}},
        CCodecCase{"Cif25FpsAt384kWith22kMonoAt24k",
                   {352, 288, 0, 0, 352, 288, 90000, 3600, "25/1", 25, 30, 384000, 30},
                   {22050, 1, 0, 0, 24000, 22050, 1}},
        CCodecCase{"FourCif25FpsKeyEvery10With44kStereo",
                   {704, 576, 0, 0, 704, 576, 25, 1, "25/1", 12, 10, 1000000, 70},
                   {44100, 2, 0, 0, 0, 44100, 2}},
        CCodecCase{"SixteenCifScaledToFourCifAtTheNtscRateWith48kStereoAt128k",
                   {1408, 1152, 0, 0, 704, 576, 30000, 1001, "30000/1001", 4, 2, 2000000, 70},
                   {48000, 2, 0, 0, 128000, 48000, 2}},
        CCodecCase{"Custom320x240NtscRateWith44kMono",
                   {320, 240, 0, 0, 320, 240, 30000, 1001, "30000/1001", 30, 30, 256000, 50},
                   {44100, 1, 0, 0, 0, 44100, 1}},
        CCodecCase{"SourceSizeRoundedDownToMultiplesOf4",
                   {178, 146, 0, 0, 176, 144, 90000, 3600, "25/1", 10, 30, 0, 30},
                   {32000, 2, 0, 0, 0, 32000, 2}},
        CCodecCase{"ScaledToQcifAndResampledToMono22k",
                   {320, 240, 176, 144, 176, 144, 90000, 3600, "25/1", 10, 30, 128000, 30},
                   {44100, 2, 22050, 1, 32000, 22050, 1}},
        CCodecCase{"SourceRateAbove48kTakesTheNearestAacRate",
                   {128, 96, 0, 0, 128, 96, 90000, 6000, "15/1", 8, 30, 0, 45},
                   {96000, 2, 0, 0, 0, 48000, 2}},
        CCodecCase{"AskedRateWithoutAnIndexTakesTheNearest",
                   {128, 96, 0, 0, 128, 96, 90000, 6000, "15/1", 8, 30, 0, 45},
                   {44100, 2, 44000, 0, 0, 44100, 2}}),
    [](const testing::TestParamInfo<CCodecCase>& info) { return std::string(info.param.name); });

namespace {

// Power of the source over that of the difference, all channels, leaving out the ends.
double SnrDb(const std::vector<int16_t>& source, const std::vector<int16_t>& decoded, size_t margin)
{
    double signal = 0.0, noise = 0.0;
    for (size_t i = margin; i + margin < source.size(); ++i) {
        const double a = source[i];
        const double b = i < decoded.size() ? decoded[i] : 0.0;
        signal += a * a;
        noise += (a - b) * (a - b);
    }
    return noise > 0.0 ? 10.0 * std::log10(signal / noise) : 200.0;
}

std::vector<int16_t> HandedIn(const CTestSoundSource& sound)
{
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < sound.BuffersHandedIn(); ++i)
        bytes.insert(bytes.end(), sound.Buffer(i).begin(), sound.Buffer(i).end());
    return Samples(bytes);
}

}  // namespace

// A 4:3 source fills CIF's 12:11 pixels: the pictures against the frames scaled to CIF.
TEST(CodecQuality, TestPatternAtCif25FpsAnd384kbitHoldsAPsnrOf32Db)
{
    COutputFile file("psnr.3gp");
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.dataRate = 384000 / 8;
    settings.frameWidth = 352;
    settings.frameHeight = 288;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(384, 288, 90000, Frames(50, 3600), 1);
    Paint(video);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    const double psnr = PsnrAgainst(file.path, video, 25, "scale=352:288");
    EXPECT_GE(psnr, 32.0);
    RecordProperty("psnr_db", std::to_string(psnr));
}

// The edit list skips the encoder's priming: the decoding lines up with the source from
// its first sample, so the SNR is taken without any shift.
TEST(CodecQuality, AToneAt44kStereoAnd96kbitHoldsAnSnrOf30DbFromItsFirstSample)
{
    COutputFile file("snr.3gp");
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.bitRate = 96000;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(2.0, 44100), 2);
    PlayTone(sound, 2, 0.0);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    const std::vector<int16_t> decoded = DecodedSamples(file.path);
    const double snr = SnrDb(HandedIn(sound), decoded, 2 * 1024);
    EXPECT_GE(snr, 30.0);
    RecordProperty("snr_db", std::to_string(snr));
}

// 8-bit PCM reaches the encoder as what it is: unsigned as 'raw ' holds it, signed as
// 'sowt' does. Either codes the tone as well as 16 bits do, apart from the 8-bit
// quantisation noise, far below the codec's own.
TEST(CodecQuality, EightBitToneCodesAsWellAsSixteenBits)
{
    struct Case {
        OSType format;
        int16_t bits;
    };
    for (const Case& c : {Case{k16BitLittleEndianFormat, 16}, Case{k8BitOffsetBinaryFormat, 8},
                          Case{k16BitLittleEndianFormat, 8}}) {
        COutputFile file("snr-8bit.3gp");
        CClientExportSession session;
        CTestSettings settings = SourceShaped();
        settings.bitRate = 96000;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestSoundSource sound(44100, 2, c.bits, c.format, Seconds(2.0, 44100), 2);
        const bool offset = c.format == k8BitOffsetBinaryFormat;
        sound.PlayWith([bits = c.bits, offset](uint64_t first, uint32_t frames, uint8_t* pcm) {
            for (uint32_t i = 0; i < 2 * frames; ++i) {
                uint16_t value = static_cast<uint16_t>(ToneSample(first + i / 2, static_cast<int>(i % 2), 44100, 0.0));
                if (bits == 16)
                    *pcm++ = static_cast<uint8_t>(value);
                *pcm++ = static_cast<uint8_t>((value >> 8) ^ (offset ? 0x80 : 0));
            }
        });
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);
        std::vector<int16_t> source;
        for (uint64_t n = 0; n < 2 * 88200u; ++n)
            source.push_back(ToneSample(n / 2, static_cast<int>(n % 2), 44100, 0.0));
        const double snr = SnrDb(source, Samples(DecodedAudio(file.path, "s16le")), 2 * 1024);
        const std::string shape = std::to_string(c.bits) + (offset ? "bit_unsigned" : "bit_signed");
        EXPECT_GE(snr, 28.0) << shape;
        RecordProperty("snr_db_" + shape, std::to_string(snr));
    }
}

namespace {

// Channel c of a many-channel source: a tone of its own, 200 + 150 c Hz, so that each
// channel's way into the mix can be told apart.
std::vector<uint8_t> ChannelTones(int16_t channels, uint32_t frames)
{
    std::vector<uint8_t> pcm;
    for (uint32_t n = 0; n < frames; ++n) {
        for (int c = 0; c < channels; ++c) {
            const double value = 0.3 * std::sin(2.0 * kPi * (200.0 + 150.0 * c) * n / 44100.0);
            const uint16_t sample = static_cast<uint16_t>(static_cast<int16_t>(std::lround(32767.0 * value)));
            pcm.push_back(static_cast<uint8_t>(sample));
            pcm.push_back(static_cast<uint8_t>(sample >> 8));
        }
    }
    return pcm;
}

// Pearson correlation of one channel of two interleaved stereo signals, ends left out.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channel, size_t margin)
{
    double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, count = 0;
    for (size_t i = 2 * margin + channel; i + 2 * margin < a.size() && i < b.size(); i += 2) {
        sa += a[i];
        sb += b[i];
        saa += double(a[i]) * a[i];
        sbb += double(b[i]) * b[i];
        sab += double(a[i]) * b[i];
        ++count;
    }
    const double cov = sab - sa * sb / count, va = saa - sa * sa / count, vb = sbb - sb * sb / count;
    return va > 0 && vb > 0 ? cov / std::sqrt(va * vb) : 0.0;
}

}  // namespace

// More than two channels: AAC gets them mixed down to stereo as ffmpeg's own downmix of
// the layout does it, and the uncompressed path keeps every channel, sample for sample.
TEST(CodecChannels, ManyChannelsMixDownToStereoForAacAndStayForPcm)
{
    struct Case {
        int16_t channels;
        const char* layout;  // ffmpeg's name of the layout the channel count stands for
    };
    for (const Case& c : {Case{3, "3.0"}, Case{4, "quad"}, Case{5, "5.0"}, Case{6, "5.1"}, Case{8, "7.1"}}) {
        const std::vector<uint8_t> pcm = ChannelTones(c.channels, 88200);
        const std::string raw = ScratchPath("channels.raw");
        ASSERT_TRUE(WriteWholeFile(raw, pcm));
        const std::string reference = RunCommand("ffmpeg -nostdin -v error -f s16le -ar 44100 -ch_layout " +
                                                 std::string(c.layout) + " -i " + ShellQuoted(raw) +
                                                 " -ac 2 -f s16le -")
                                          .output;
        std::remove(raw.c_str());
        for (OSType format : {kMPEG4AudioFormat, k16BitLittleEndianFormat}) {
            COutputFile file("channels.3gp");
            CClientExportSession session;
            CTestSettings settings = ExporterDefaults();
            settings.soundFormat = format;
            settings.bitRate = 128000;
            ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
            CTestSoundSource sound(44100, c.channels, 16, k16BitLittleEndianFormat, Seconds(2.0, 44100), 2);
            sound.PlayWith([&pcm, channels = c.channels](uint64_t first, uint32_t frames, uint8_t* out) {
                std::memcpy(out, pcm.data() + first * 2 * channels, static_cast<size_t>(frames) * 2 * channels);
            });
            ASSERT_EQ(session.Add(sound), noErr);
            ASSERT_EQ(session.ExportTo(file.path), noErr) << c.layout;
            std::vector<CFields> streams = ProbeStreams(file.path);
            ASSERT_EQ(streams.size(), 1u) << c.layout;
            const std::vector<uint8_t> decoded = DecodedAudio(file.path, "s16le");
            if (format == k16BitLittleEndianFormat) {
                EXPECT_EQ(streams[0]["channels"], std::to_string(c.channels));
                EXPECT_TRUE(decoded == pcm) << c.layout << ": every channel as it came";
                continue;
            }
            EXPECT_EQ(streams[0]["channels"], "2");
            const std::vector<int16_t> mix = Samples(std::vector<uint8_t>(reference.begin(), reference.end()));
            const std::vector<int16_t> coded = Samples(decoded);
            for (int side = 0; side < 2; ++side) {
                const double r = Correlation(mix, coded, side, 2048);
                EXPECT_GE(r, 0.99) << c.layout << (side == 0 ? " left" : " right");
                RecordProperty(std::string("correlation_") + c.layout + (side == 0 ? "_left" : "_right"),
                               std::to_string(r));
            }
            EXPECT_EQ(DecodeComplaints(file.path), "");
        }
    }
    // Nine channels and more have no layout to mix down from: the export fails rather
    // than leave a file without its audio.
    COutputFile file("channels.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SetSettings(SettingsContainer(ExporterDefaults())), noErr);
    CTestSoundSource sound(44100, 10, 16, k16BitLittleEndianFormat, Seconds(0.5, 44100), 2);
    ASSERT_EQ(session.Add(sound), noErr);
    EXPECT_NE(session.ExportTo(file.path), noErr);
}

// H.263's highest level holds at most 720 x 576: larger sources are scaled down to fit
// with their aspect kept, so that the level claimed holds. Sizes that cannot be coded at all fail the export with an
// error instead of leaving a file that silently lacks its video.
TEST(CodecSizes, LargeSourcesScaleDownAndUncodableOnesFailTheExport)
{
    struct Case {
        int16_t width;
        int16_t height;
        int16_t codedWidth;  // 0: the export fails
        int16_t codedHeight;
    };
    const Case cases[] = {{4096, 2160, 720, 376}, {2052, 1152, 720, 404}, {1920, 1080, 720, 404},
                          {720, 576, 720, 576}, {1, 1, 0, 0},         {3, 5, 0, 0}};
    for (const Case& c : cases) {
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        COutputFile file("sizes.3gp");
        CClientExportSession session;
        ASSERT_EQ(session.SetSettings(SettingsContainer(SourceShaped())), noErr);
        CTestVideoSource video(c.width, c.height, 90000, Frames(2, 3600), 1);
        CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(0.08, 44100), 2);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        const OSErr exported = session.ExportTo(file.path);
        if (c.codedWidth == 0) {
            EXPECT_NE(exported, noErr) << size;
            continue;
        }
        ASSERT_EQ(exported, noErr) << size;
        ASSERT_NO_FATAL_FAILURE(ExpectTwoFramesCodedAt(file.path, 2, "h263", c.codedWidth, c.codedHeight, size));
    }
}

TEST(CodecRate, VideoAndAudioHoldTheAskedBitRatesWithinTenPercentOverTenSeconds)
{
    COutputFile file("rate.3gp");
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.dataRate = 384000 / 8;
    settings.bitRate = 64000;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(352, 288, 90000, Frames(250, 3600), 1);
    Paint(video);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(10.0, 44100), 2);
    PlayTone(sound, 2, 0.05);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    const std::vector<CPacket> packets = ProbePackets(file.path);
    const double timeBase[] = {1.0 / 90000, 1.0 / 44100};
    const std::vector<double> chunks = ChunkSeconds(file.path, packets, timeBase);
    EXPECT_GE(chunks.size(), 20u);
    for (size_t i = 0; i < chunks.size(); ++i)
        EXPECT_LE(chunks[i], 1.0 + 1e-9) << "chunk " << i;
    const double videoRate = StreamBytes(packets, 0) * 8 / 10.0;
    const double audioRate = StreamBytes(packets, 1) * 8 / 10.0;
    EXPECT_NEAR(videoRate, 384000, 38400);
    EXPECT_NEAR(audioRate, 64000, 6400);
    RecordProperty("video_bits_per_second", std::to_string(videoRate));
    RecordProperty("audio_bits_per_second", std::to_string(audioRate));
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// The module's sources answer 'cvbr' true for AAC: the encoder may then vary the rate
// with the content, and still keeps the average, here the default of 64 kbit/s stereo.
TEST(CodecRate, AacAtAVariableRateKeepsTheDefaultAverageWithinTenPercent)
{
    COutputFile file("variable-rate.3gp");
    CClientExportSession session;
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(10.0, 44100), 2);
    PlayTone(sound, 2, 0.05);
    const Boolean variable = 1;
    sound.AnswerProperty(scSoundVBRCompressionOK, &variable, sizeof variable);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    const double rate = StreamBytes(ProbePackets(file.path), 0) * 8 / 10.0;
    EXPECT_NEAR(rate, 64000, 6400);
    RecordProperty("bits_per_second", std::to_string(rate));
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// An empty edit before AAC that starts late, then the edit past the priming: both in one
// edit list. (ffprobe's stream duration is then the media's, priming and padding
// included; the file's duration is where the edit ends.)
// A reader going through the file front to back finds the tracks together: each chunk
// starts within a second of the latest chunk of the other track before it, and lasts a
// second at most, whatever the audio rate and so the AAC access unit's length.
TEST(CodecInterleaving, ChunksAndTheSkewBetweenTracksStayWithinASecondAtEveryRate)
{
    const int32_t rates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};
    for (int32_t rate : rates) {
        SCOPED_TRACE(rate);
        COutputFile file("interleaving-" + std::to_string(rate) + ".3gp");
        CClientExportSession session;
        CTestVideoSource video(176, 144, 30000, Frames(120, 1001), 1);
        Paint(video);
        const double seconds = 120 * 1001 / 30000.0;
        CTestSoundSource sound(rate, 1, 16, k16BitLittleEndianFormat, Seconds(seconds, rate), 2);
        PlayTone(sound, 1, 0.01);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        const double timeBase[] = {1.0 / 30000, 1.0 / rate};
        const std::vector<CChunkSpan> spans = ChunkSpans(file.path, ProbePackets(file.path), timeBase);
        ASSERT_GE(spans.size(), 8u);
        double latest[2] = {NAN, NAN};
        double skew = 0;
        for (const CChunkSpan& span : spans) {
            EXPECT_LE(span.end - span.start, 1.0 + 1e-9) << "chunk at " << span.offset;
            const double other = latest[1 - span.track];
            if (!std::isnan(other))
                skew = std::max(skew, std::fabs(span.start - other));
            latest[span.track] = span.start;
        }
        EXPECT_LE(skew, 1.0);
        RecordProperty("skew_seconds_" + std::to_string(rate), std::to_string(skew));
        EXPECT_EQ(DecodeComplaints(file.path), "");
    }
}

// A fresh exporter writes what a handset decodes: QCIF H.263 at 15 frames a second and
// level 45's 128 kbit/s, whatever the source's size and rate, the picture's shape kept
// (a wide source between black bars), and AAC at 64 kbit/s stereo.
TEST(CodecDefaults, AnySourceBecomesQcifAt15FpsLevel45AndAacAt64k)
{
    struct Case {
        int16_t width, height;
        int barRows;  // black rows above the picture (and as many below)
    } cases[] = {{640, 480, 0}, {640, 360, 18}, {352, 288, 0}, {128, 96, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        COutputFile file("defaults-" + std::to_string(c.width) + ".3gp");
        CClientExportSession session;
        CTestVideoSource video(c.width, c.height, 30000, Frames(150, 1001), 1);
        Paint(video);
        const double seconds = 150 * 1001 / 30000.0;
        CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(seconds, 44100), 2);
        PlayTone(sound, 2, 0.05);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        std::vector<CFields> streams = ProbeStreams(file.path);
        ASSERT_EQ(streams.size(), 2u);
        EXPECT_EQ(streams[0]["width"], "176");
        EXPECT_EQ(streams[0]["height"], "144");
        const int frames = std::atoi(streams[0]["nb_frames"].c_str());
        EXPECT_NEAR(frames / seconds, 15.0, 0.2);
        const std::string tracks = RunCommand("AtomicParsley " + ShellQuoted(file.path) + " -T 1", true).output;
        EXPECT_NE(tracks.find("H.263 Baseline Profile, Level 45."), std::string::npos) << tracks;
        const std::vector<CPacket> packets = ProbePackets(file.path);
        // Half of 30000/1001: fifteen frames last 1.001 s.
        EXPECT_LE(BusiestSecond(packets, 0, 15000.0 / 1001), 128000.0);
        // The quality's quantiser may leave the rate unspent.
        EXPECT_LE(StreamBytes(packets, 0) * 8 / seconds, 128000.0);
        EXPECT_NEAR(StreamBytes(packets, 1) * 8 / seconds, 64000, 6400);
        EXPECT_EQ(DecodeComplaints(file.path), "");
        // Luminance of the first picture, row by row: bars are black (16).
        const CCommandResult gray = RunCommand("ffmpeg -v error -i " + ShellQuoted(file.path) +
                                               " -frames:v 1 -f rawvideo -pix_fmt gray -");
        ASSERT_EQ(gray.output.size(), 176u * 144u);
        for (int y = 0; y < 144; ++y) {
            int brightest = 0;
            for (int x = 0; x < 176; ++x)
                brightest = std::max(brightest, static_cast<int>(static_cast<uint8_t>(gray.output[y * 176 + x])));
            const bool bar = y < c.barRows - 2 || y >= 144 - c.barRows + 2;
            const bool picture = y >= c.barRows + 2 && y < 144 - c.barRows - 2;
            if (bar) {
                EXPECT_LE(brightest, 24) << "row " << y;
            } else if (picture) {
                EXPECT_GT(brightest, 24) << "row " << y;
            }
        }
    }
}

// A source that answers a data rate of 0 has none of its own: the exporter's setting holds.
TEST(CodecDefaults, ASourcesZeroDataRateLeavesTheSettingsRate)
{
    COutputFile file("zero-rate.3gp");
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.dataRate = 256000 / 8;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(352, 288, 90000, Frames(75, 3600), 1);
    Paint(video);
    SCDataRateSettings none = {0, 0, 0, 0};
    video.AnswerProperty(scDataRateSettingsType, &none, sizeof none);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    EXPECT_NEAR(StreamBytes(ProbePackets(file.path), 0) * 8 / 3.0, 256000, 25600);
}

TEST(CodecTimeline, LateAacStartsAfterItsEmptyEditWithoutItsPriming)
{
    COutputFile file("late-aac.3gp");
    CClientExportSession session;
    CTestVideoSource video(176, 144, 90000, Frames(25, 3600), 1);
    Paint(video);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, {{22050, 22050}}, 2);
    PlayTone(sound, 2, 0.0);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[1]["codec_name"], "aac");
    EXPECT_NEAR(Number(streams[1]["start_time"]), 0.5, 0.001);
    EXPECT_NEAR(Number(ProbeFormat(file.path)["duration"]), 1.0, 0.001);
    const std::vector<int16_t> decoded = DecodedSamples(file.path);
    EXPECT_GE(decoded.size(), 2u * 22050);
    EXPECT_GE(SnrDb(HandedIn(sound), decoded, 2 * 1024), 30.0) << "the first sample decoded is the first handed in";
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// The file with the clock's creation and modification times of its headers zeroed.
static std::vector<uint8_t> WithoutClockTimes(std::vector<uint8_t> file)
{
    for (const char* type : {"mvhd", "tkhd", "mdhd"}) {
        for (const CFileBox& header : BoxesOfType(file, type)) {
            const size_t timesBytes = file[header.payload] == 1 ? 16 : 8;
            if (header.payload + 4 + timesBytes <= header.start + header.size)
                std::fill(file.begin() + header.payload + 4, file.begin() + header.payload + 4 + timesBytes,
                          uint8_t{0});
        }
    }
    return file;
}

// The video and audio encoders run on workers when the machine has processors to spare,
// a few frames and pieces behind the export, and chunks go to the file from another. The file must not
// depend on that: the same bytes with one thread, two or four, for frames on time,
// late, early, starting late, faster than the codec's rate, and uncompressed (chunks of
// megabytes). Each file is also one ffprobe reads whole.
TEST(CodecThreads, TheFileIsTheSameWhateverTheNumberOfThreads)
{
    struct CCase {
        const char* name;
        CTestSettings settings;
        std::vector<CFrameSpec> frames;
    };
    std::vector<CFrameSpec> uneven = Frames(40, 3600);
    uneven[10].time += 9000;   // a gap: the frame before lasts longer
    uneven[20].time -= 2000;   // early: the frame before is shortened
    uneven[21].time -= 3500;   // earlier than the end of the one before that
    std::vector<CFrameSpec> late = Frames(30, 3600);
    for (CFrameSpec& frame : late)
        frame.time += 45000;
    CTestSettings rated = SourceShaped();
    rated.dataRate = 256000 / 8;
    CTestSettings mpeg4 = rated;
    mpeg4.codec = FourCC("mp4v");
    const CCase cases[] = {
        {"steady CIF at a rate", rated, Frames(60, 3600)},
        {"gaps and early frames", SourceShaped(), uneven},
        {"starting late", SourceShaped(), late},
        {"30 fps into the handset's 15", ExporterDefaults(), Frames(60, 3000)},
        {"uncompressed", CTestSettings(), Frames(60, 3600)},
        {"MPEG-4 Visual at a rate, with gaps", mpeg4, uneven},
    };
    for (const CCase& test : cases) {
        std::vector<uint8_t> oneThread;
        for (int threads : {1, 2, 4}) {
            ASSERT_EQ(SetExportThreads(threads), noErr);
            COutputFile file("threads.3gp");
            CClientExportSession session;
            ASSERT_EQ(session.SetSettings(SettingsContainer(test.settings)), noErr);
            CTestVideoSource video(352, 288, 90000, test.frames, 1);
            Paint(video);
            CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, Seconds(2.0, 44100), 2);
            PlayTone(sound, 2, 0.1);
            ASSERT_EQ(session.Add(video), noErr);
            ASSERT_EQ(session.Add(sound), noErr);
            ASSERT_EQ(session.ExportTo(file.path), noErr) << test.name << ", " << threads << " threads";
            const std::vector<uint8_t> bytes = WithoutClockTimes(ReadWholeFile(file.path));
            ASSERT_FALSE(bytes.empty());
            EXPECT_EQ(ProbeStreams(file.path).size(), 2u) << test.name;
            if (threads == 1)
                oneThread = bytes;
            else
                EXPECT_TRUE(bytes == oneThread) << test.name << ": " << threads << " threads wrote another file";
        }
    }
    SetExportThreads(0);
}
