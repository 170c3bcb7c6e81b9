// Exports through the module's binding, checked with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <cmath>

#include <cstdio>
#include <ctime>
#include <functional>
#include <utility>

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileBoxes.h"
#include "tests/support/FileContents.h"
#include "tests/support/MediaProbe.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"
#include "tests/support/TestSources.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kMutagen, ETool::kExiftool, ETool::kMediainfo, ETool::kGstreamer});

// Builds the audio a test expects in the file. Each part is a buffer index and the number of
// frames to leave off its start, so {1, 2205} means buffer 1 from its frame 2205 on. Parts are
// joined in the order given and nothing is put between them; tests add silence themselves.
std::vector<uint8_t> Concatenated(const CTestSoundSource& sound, const std::vector<std::pair<size_t, size_t>>& parts)
{
    std::vector<uint8_t> joined;
    for (const auto& part : parts) {
        const std::vector<uint8_t>& buffer = sound.Buffer(part.first);
        // The skip is counted in frames, so it is scaled by the frame size: 2205 frames of 16-bit
        // stereo are 8820 bytes. It must not exceed the buffer's length, as the start would then
        // lie past its end.
        joined.insert(joined.end(), buffer.begin() + static_cast<ptrdiff_t>(part.second * sound.FrameBytes()),
                      buffer.end());
    }
    return joined;
}

// Reads four bytes, most significant first, as box sizes and types are stored. There is no range
// check, so callers assert the file's length before reading at fixed offsets.
uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at)
{
    // The top byte is widened to unsigned before the shift, since a byte of 0x80 or more shifted
    // by 24 as a signed int would reach the sign bit.
    return (static_cast<uint32_t>(bytes[at]) << 24) | (bytes[at + 1] << 16) | (bytes[at + 2] << 8) | bytes[at + 3];
}

}  // namespace

// The major brand and the compatible ones of the file's 'ftyp', as "3gp6|3gp6isom".
static std::string FileTypeBrands(const std::vector<uint8_t>& file)
{
    const std::vector<CFileBox> top = TopLevelBoxes(file);
    if (top.empty() || top[0].type != "ftyp")
        return "none";
    auto brand = [&file](size_t at) { return std::string(file.begin() + at, file.begin() + at + 4); };
    std::string brands = brand(top[0].payload) + "|";
    for (size_t at = top[0].payload + 8; at + 4 <= top[0].start + top[0].size; at += 4)
        brands += brand(at);
    return brands;
}

// Ties each track in the finished file to the source it came from. Ids follow the order of the Add
// calls, and ffprobe must list the same ids, the matching codec tags and durations counted in each
// track's own units.
TEST(ExportFile, HasTheBrandsOneTrackPerSourceInOrderAndTheirTimeScales)
{
    COutputFile file("tracks.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(64, 48, 90000, CTestVideoSource::Regular(10, 90000, 30), 1);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(10, 4410), 2);
    int32_t videoId = 0, soundId = 0;
    ASSERT_EQ(session.Add(video, &videoId), noErr);
    ASSERT_EQ(session.Add(sound, &soundId), noErr);
    EXPECT_EQ(videoId, 1);
    EXPECT_EQ(soundId, 2);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    CFields format = ProbeFormat(file.path);
    EXPECT_EQ(format["tag:major_brand"], "qt  ");
    EXPECT_EQ(format["tag:compatible_brands"], "qt  ");
    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["codec_type"], "video");
    EXPECT_EQ(streams[0]["id"], "0x1");
    EXPECT_EQ(streams[0]["codec_tag_string"], "raw ");
    EXPECT_EQ(streams[0]["time_base"], "1/90000");
    EXPECT_EQ(streams[0]["nb_frames"], "10");
    // Ten frames at 30 per second take 90000 / 30 = 3000 units each, 30000 in all.
    EXPECT_EQ(streams[0]["duration_ts"], "30000");
    EXPECT_EQ(streams[0]["width"], "64");
    EXPECT_EQ(streams[0]["height"], "48");
    EXPECT_EQ(streams[1]["codec_type"], "audio");
    EXPECT_EQ(streams[1]["id"], "0x2");
    EXPECT_EQ(streams[1]["codec_tag_string"], "sowt");
    EXPECT_EQ(streams[1]["time_base"], "1/44100");
    EXPECT_EQ(streams[1]["sample_rate"], "44100");
    EXPECT_EQ(streams[1]["channels"], "2");
    // Ten buffers of 4410 frames, one time unit per frame.
    EXPECT_EQ(streams[1]["duration_ts"], "44100");
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// Uncompressed video and PCM are no 3GPP codecs: a file with either is a QuickTime
// movie. The others name the releases every codec belongs to: H.264 is none of Release 4
// or 5, AMR-WB none of Release 4. The PCM entry names its channel layout in a 'chan'
// box, which mutagen needs.
TEST(ExportFile, BrandsSayWhetherEveryCodecIsAThreeGppOne)
{
    struct Case {
        const char* name;
        OSType video;  // 0: no video track
        OSType sound;  // 0: no sound track
        int16_t channels;
        const char* brands;
        const char* layout;  // ffprobe's channel layout of the sound track
    };
    const Case cases[] = {
        {"h263-aac", FourCC("h263"), FourCC("mp4a"), 2, "3gp6|3gp63gp53gp4isom", "stereo"},
        {"raw-sowt", FourCC("raw "), FourCC("sowt"), 1, "qt  |qt  ", "mono"},
        {"h263-twos", FourCC("h263"), FourCC("twos"), 2, "qt  |qt  ", "stereo"},
        {"raw-aac", FourCC("raw "), FourCC("mp4a"), 1, "qt  |qt  ", "mono"},
        {"sowt", 0, FourCC("sowt"), 2, "qt  |qt  ", "stereo"},
        {"h263", FourCC("h263"), 0, 0, "3gp6|3gp63gp53gp4isom", ""},
        {"h264-aac", FourCC("avc1"), FourCC("mp4a"), 2, "3gp6|3gp6isom", "stereo"},
        {"mp4v-amrnb", FourCC("mp4v"), FourCC("samr"), 1, "3gp6|3gp63gp53gp4isom", "mono"},
        {"h263-amrwb", FourCC("h263"), FourCC("sawb"), 1, "3gp6|3gp63gp5isom", "mono"},
        {"h264-amrwb", FourCC("avc1"), FourCC("sawb"), 1, "3gp6|3gp6isom", "mono"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COutputFile file(std::string(c.name) + ".3gp");
        CClientExportSession session;
        CTestSettings settings = ExporterDefaults();
        settings.codec = c.video;
        settings.depth = 24;
        settings.soundFormat = c.sound;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestVideoSource video(176, 144, 600, CTestVideoSource::Regular(5, 600, 40), 1);
        CTestSoundSource sound(16000, c.channels, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 800),
                               2);
        if (c.video != 0) {
            ASSERT_EQ(session.Add(video), noErr);
        }
        if (c.sound != 0) {
            ASSERT_EQ(session.Add(sound), noErr);
        }
        ASSERT_EQ(session.ExportTo(file.path), noErr);

        CFields format = ProbeFormat(file.path);
        EXPECT_EQ(format["tag:major_brand"] + "|" + format["tag:compatible_brands"], c.brands);
        EXPECT_EQ(DecodeComplaints(file.path), "");
        if (c.sound != 0) {
            const std::string layout = RunCommand("ffprobe -v error -select_streams a -show_entries "
                                                  "stream=channel_layout -of csv=p=0 " +
                                                  ShellQuoted(file.path))
                                           .output;
            EXPECT_EQ(layout, std::string(c.layout) + "\n");
        }
        const std::string mutagen = RunCommand("mutagen-inspect " + ShellQuoted(file.path), true).output;
        EXPECT_NE(mutagen.find("MPEG-4 audio"), std::string::npos) << mutagen;
        EXPECT_EQ(FileTypeBrands(ReadWholeFile(file.path)), format["tag:major_brand"] + "|" +
                                                               format["tag:compatible_brands"]);
    }
}

// A fast start meets the progressive-download rules ('moov' right after 'ftyp', chunks
// of at most a second in time order) and says so with '3gr6'; a QuickTime movie does not.
TEST(ExportFile, AFastStartClaims3gr6)
{
    struct Case {
        OSType video;
        OSType sound;
        const char* brands;
    } cases[] = {
        {FourCC("h263"), FourCC("mp4a"), "3gp6|3gp63gr63gp53gp4isom"},
        {FourCC("avc1"), FourCC("sawb"), "3gp6|3gp63gr6isom"},
        {FourCC("raw "), FourCC("mp4a"), "qt  |qt  "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.brands);
        COutputFile file("fast-brands.3gp");
        CClientExportSession session;
        CTestSettings settings = ExporterDefaults();
        settings.codec = c.video;
        settings.soundFormat = c.sound;
        settings.fastStart = 1;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestVideoSource video(176, 144, 90000, CTestVideoSource::Regular(30, 90000, 15), 1);
        CTestSoundSource sound(16000, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(20, 1600), 2);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);
        const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
        EXPECT_EQ(FileTypeBrands(bytes), c.brands);
        const std::vector<CFileBox> top = TopLevelBoxes(bytes);
        ASSERT_GE(top.size(), 2u);
        EXPECT_EQ(top[1].type, "moov");
        EXPECT_EQ(DecodeComplaints(file.path), "");
    }
}

// A 3GPP2 file says '3g2a', or '3g2b' with H.264, which 3GPP2 took in later, with the
// document's version 1.0.0 as its minor version, also with a fast start; AMR stays. It
// has no uncompressed codecs: such an export fails and leaves no file.
TEST(ExportFile, A3gpp2FileClaimsTheBrandItsCodecsNeed)
{
    struct Case {
        OSType video;
        OSType sound;
        uint32_t fastStart;
        const char* brands;  // "" for an export that fails
    } cases[] = {
        {FourCC("h263"), FourCC("mp4a"), 0, "3g2a|3g2aisom"},
        {FourCC("mp4v"), FourCC("sawb"), 0, "3g2a|3g2aisom"},
        {FourCC("avc1"), FourCC("samr"), 0, "3g2b|3g2bisom"},
        {FourCC("avc1"), FourCC("mp4a"), 1, "3g2b|3g2bisom"},
        {FourCC("raw "), FourCC("mp4a"), 0, ""},
        {FourCC("h263"), FourCC("sowt"), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.video) + " " + std::to_string(c.sound));
        COutputFile file("brands.3g2");
        CClientExportSession session;
        CTestSettings settings = ExporterDefaults();
        settings.codec = c.video;
        settings.soundFormat = c.sound;
        settings.fastStart = c.fastStart;
        settings.threeGpp2 = 1;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
        CTestVideoSource video(176, 144, 90000, CTestVideoSource::Regular(15, 90000, 15), 1);
        CTestSoundSource sound(16000, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(10, 1600), 2);
        ASSERT_EQ(session.Add(video), noErr);
        ASSERT_EQ(session.Add(sound), noErr);
        if (*c.brands == '\0') {
            EXPECT_NE(session.ExportTo(file.path), noErr);
            EXPECT_FALSE(FileExists(file.path));
            continue;
        }
        ASSERT_EQ(session.ExportTo(file.path), noErr);
        EXPECT_EQ(FileTypeBrands(ReadWholeFile(file.path)), c.brands);
        CFields format = ProbeFormat(file.path);
        EXPECT_EQ(format["tag:major_brand"] + "|" + format["tag:compatible_brands"], c.brands);
        EXPECT_EQ(format["tag:minor_version"], "65536");
        EXPECT_EQ(ProbeStreams(file.path).size(), 2u);
        EXPECT_EQ(DecodeComplaints(file.path), "");
    }
}

// AMR's sample entry holds 3GPP's fixed 2 channels in a 3GPP file; in a QuickTime movie,
// whose readers take the field as it is, the 1 channel the codec has.
TEST(ExportFile, AmrEntriesSayOneChannelInQuickTimeMoviesAndTwoIn3gpFiles)
{
    for (OSType video : {FourCC("h263"), FourCC("raw ")}) {
        for (OSType sound : {FourCC("samr"), FourCC("sawb")}) {
            SCOPED_TRACE(std::to_string(video) + " " + std::to_string(sound));
            COutputFile file("amr-channels.3gp");
            CClientExportSession session;
            CTestSettings settings = ExporterDefaults();
            settings.codec = video;
            settings.soundFormat = sound;
            ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
            CTestVideoSource picture(64, 48, 90000, CTestVideoSource::Regular(5, 90000, 15), 1);
            CTestSoundSource speech(16000, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 1600), 2);
            ASSERT_EQ(session.Add(picture), noErr);
            ASSERT_EQ(session.Add(speech), noErr);
            ASSERT_EQ(session.ExportTo(file.path), noErr);
            const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
            const std::vector<CFileBox> entries = BoxesOfType(bytes, "stsd");
            ASSERT_EQ(entries.size(), 2u);
            // stsd's version and count, then the entry's header, reserved bytes, data
            // reference index, version, revision, vendor: the channel count.
            const size_t channels = entries[1].payload + 8 + 8 + 8 + 8;
            EXPECT_EQ(BigEndian32(bytes, entries[1].payload + 12), sound);
            EXPECT_EQ(bytes[channels] << 8 | bytes[channels + 1], video == FourCC("raw ") ? 1 : 2);
            EXPECT_EQ(ProbeStreams(file.path)[1]["channels"], "1");
            EXPECT_EQ(DecodeComplaints(file.path), "");
        }
    }
}

// Seconds since 1904 in 'mvhd', 'tkhd' and 'mdhd': created when the export started,
// modified when it finished. exiftool prints them as dates.
TEST(ExportFile, MovieTracksAndMediaCarryTheTimesOfTheExport)
{
    // From 1904 to 1970 there are 66 years with 17 leap days: 24107 days of 86400 seconds. Adding
    // it turns Unix time into the count the boxes hold.
    constexpr uint64_t kFrom1904To1970 = 2082844800;
    COutputFile file("times.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(64, 48, 600, CTestVideoSource::Regular(5, 600, 20), 1);
    CTestSoundSource sound(8000, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 800), 2);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    // The clock is read on either side of the export, which bounds both stored times without
    // knowing how long the export takes.
    const uint64_t before = static_cast<uint64_t>(std::time(nullptr)) + kFrom1904To1970;
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    const uint64_t after = static_cast<uint64_t>(std::time(nullptr)) + kFrom1904To1970;

    const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
    size_t headers = 0;
    for (const char* type : {"mvhd", "tkhd", "mdhd"}) {
        for (const CFileBox& box : BoxesOfType(bytes, type)) {
            // The payload starts with a version byte and three bytes of flags. Version 1 stores
            // 64-bit times, at 4 and 12; version 0 stores 32-bit ones, at 4 and 8. Both are
            // accepted, as the test is about the values and not their width.
            const bool version1 = bytes[box.payload] == 1;
            const uint64_t created = version1 ? BigEndian64(bytes, box.payload + 4) : BigEndian32(bytes, box.payload + 4);
            const uint64_t modified =
                version1 ? BigEndian64(bytes, box.payload + 12) : BigEndian32(bytes, box.payload + 8);
            EXPECT_GE(created, before) << type;
            EXPECT_LE(created, modified) << type;
            EXPECT_LE(modified, after) << type;
            ++headers;
        }
    }
    // One 'mvhd' and a 'tkhd' and 'mdhd' for each of two tracks. Without the count, a file in
    // which no box was found would pass the loop above.
    EXPECT_EQ(headers, 5u);
    // Three -s options make exiftool print the values without tag names. A time left at zero would
    // show as 0000:00:00.
    const std::string dates = RunCommand("exiftool -s -s -s -CreateDate -ModifyDate -TrackCreateDate -MediaModifyDate " +
                                         ShellQuoted(file.path))
                                  .output;
    EXPECT_EQ(dates.find("0000:00:00"), std::string::npos) << dates;
    char year[8];
    const std::time_t now = std::time(nullptr);
    // The stored times are UTC, so the year is taken with gmtime. The result is four digits and a
    // colon, the first five characters of exiftool's first line.
    std::strftime(year, sizeof year, "%Y:", std::gmtime(&now));
    EXPECT_EQ(dates.compare(0, 5, year), 0) << dates;
    EXPECT_NE(ProbeFormat(file.path)["tag:creation_time"], "");
}

// Two sources with unrelated time scales must each keep their own in the file, with no common
// scale forced on both.
TEST(ExportFile, TrackTimeScaleIsTheSourcesOwn)
{
    COutputFile file("scale.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // The video source states its time scale as 'tmsc'; the sound's is its sample rate.
    CTestVideoSource video(32, 16, 600, CTestVideoSource::Regular(6, 600, 24), 3);
    TimeScale scale = 600;
    video.AnswerProperty(movieExportTimeScale, &scale, sizeof scale);
    CTestSoundSource sound(22050, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(2, 2205), 4);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["time_base"], "1/600");
    // Six frames of 600 / 24 = 25 units.
    EXPECT_EQ(streams[0]["duration_ts"], "150");
    EXPECT_EQ(streams[1]["time_base"], "1/22050");
    // Two buffers of 2205 frames.
    EXPECT_EQ(streams[1]["duration_ts"], "4410");
}

// One frame size and depth, with the pixel format ffprobe should report for it. The same format is
// used to hash both the source frames and the decoded ones.
struct CPixelCase {
    int16_t width;
    int16_t height;
    int16_t depth;
    bool bySource;  // the depth comes from the source's 'sptl' answer, not the settings
    const char* pixelFormat;
};

// GoogleTest finds this overload by the parameter's type and uses it in failure messages; without
// it the struct would be printed as raw bytes.
void PrintTo(const CPixelCase& c, std::ostream* out)
{
    *out << c.width << "x" << c.height << " depth " << c.depth;
}

class ExportPixels : public testing::TestWithParam<CPixelCase> {};

// The video of a file of one track as GStreamer decodes it, B, G, R, A bytes a pixel.
std::vector<uint8_t> GStreamerBgra(const std::string& path)
{
    const std::string raw = ScratchPath("gstreamer.bgra");
    RunCommand("gst-launch-1.0 -q filesrc location=" + ShellQuoted(path) +
               " ! qtdemux ! videoconvert ! video/x-raw,format=BGRA ! filesink location=" + ShellQuoted(raw));
    std::vector<uint8_t> frames = ReadWholeFile(raw);
    std::remove(raw.c_str());
    return frames;
}

TEST_P(ExportPixels, FramesDecodeToExactlyThePixelsHandedIn)
{
    const CPixelCase& c = GetParam();
    COutputFile file("pixels.3gp");
    CClientExportSession session;
    CTestVideoSource video(c.width, c.height, 90000, CTestVideoSource::Regular(12, 90000, 25), 7);
    if (c.bySource) {
        ASSERT_EQ(session.SelectRawCodecs(), noErr);
        SCSpatialSettings spatial = {kRawCodecType, nullptr, c.depth, 512};
        video.AnswerProperty(scSpatialSettingsType, &spatial, sizeof spatial);
    } else {
        CTestSettings settings;
        settings.depth = c.depth;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    }
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["pix_fmt"], c.pixelFormat);
    std::vector<std::string> expected = RawFrameHashes(video.HandedIn(), c.width, c.height, c.pixelFormat);
    ASSERT_EQ(expected.size(), 12u);
    EXPECT_EQ(FileFrameHashes(file.path, c.pixelFormat), expected);
    EXPECT_EQ(DecodeComplaints(file.path), "");
    EXPECT_TRUE(GStreamerBgra(file.path) == video.HandedIn()) << "GStreamer decodes other pixels, alpha included";
}

// 32-bit frames keep their 32 bits whatever depth the settings ask for. The pixels of
// a frame go sixteen, then four, then one at a time: 26 x 2 and 33 x 17 leave some of each.
INSTANTIATE_TEST_SUITE_P(Depths, ExportPixels,
                         testing::Values(CPixelCase{64, 48, 24, false, "argb"}, CPixelCase{64, 48, 32, false, "argb"},
                                         CPixelCase{33, 17, 24, false, "argb"}, CPixelCase{33, 17, 32, false, "argb"},
                                         CPixelCase{26, 2, 32, false, "argb"},
                                         CPixelCase{40, 30, 32, true, "argb"}),
                         [](const testing::TestParamInfo<CPixelCase>& info) {
                             const CPixelCase& c = info.param;
                             return std::to_string(c.width) + "x" + std::to_string(c.height) + "Depth" +
                                    std::to_string(c.depth) + (c.bySource ? "FromTheSource" : "FromTheSettings");
                         });

// One conversion from the source's sample format to the file's. The codec is ffprobe's name for
// what is stored; the raw format is what ffmpeg decodes it to, so that it can be compared with the
// source bytes.
struct CSoundCase {
    OSType sourceFormat;
    int16_t bits;
    OSType fileFormat;
    const char* codec;
    const char* rawFormat;
};

void PrintTo(const CSoundCase& c, std::ostream* out)
{
    *out << c.bits << "-bit to " << c.codec;
}

class ExportSound : public testing::TestWithParam<CSoundCase> {};

// Sends one PCM format in, stores it in another and decodes it again, expecting the same samples.
// No loss is tolerated, since the conversions change only byte order or the sign convention.
TEST_P(ExportSound, AudioDecodesSampleForSample)
{
    const CSoundCase& c = GetParam();
    COutputFile file("sound.3gp");
    CClientExportSession session;
    CTestSettings settings;
    settings.soundFormat = c.fileFormat;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestSoundSource sound(48000, 2, c.bits, c.sourceFormat, CTestSoundSource::Regular(7, 3001), 11);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_name"], c.codec);
    // Seven buffers of 3001 frames.
    EXPECT_EQ(streams[0]["duration_ts"], "21007");
    std::vector<uint8_t> expected = Concatenated(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}});
    // The decoded audio is little-endian in the big-endian source's case, so the source bytes are
    // swapped before the comparison.
    if (c.sourceFormat == k16BitBigEndianFormat)
        expected = SwapSamples(expected, c.bits);
    EXPECT_TRUE(DecodedAudio(file.path, c.rawFormat) == expected);
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// The format states the byte order and the bit count the sample size, which is why the 24-bit case
// also uses the 16-bit format constants.
INSTANTIATE_TEST_SUITE_P(Formats, ExportSound,
                         testing::Values(CSoundCase{k16BitLittleEndianFormat, 16, k16BitLittleEndianFormat, "pcm_s16le", "s16le"},
                                         CSoundCase{k16BitLittleEndianFormat, 16, k16BitBigEndianFormat, "pcm_s16be", "s16le"},
                                         CSoundCase{k16BitLittleEndianFormat, 24, k16BitBigEndianFormat, "pcm_s24be", "s24le"},
                                         // 8-bit PCM goes into the file unsigned, as 'raw ', from
                                         // signed and unsigned sources alike.
                                         CSoundCase{k16BitLittleEndianFormat, 8, k16BitLittleEndianFormat, "pcm_u8", "s8"},
                                         CSoundCase{k8BitOffsetBinaryFormat, 8, k16BitLittleEndianFormat, "pcm_u8", "u8"},
                                         CSoundCase{k16BitBigEndianFormat, 16, k16BitLittleEndianFormat, "pcm_s16le", "s16le"}),
                         [](const testing::TestParamInfo<CSoundCase>& info) {
                             const CSoundCase& c = info.param;
                             // The source's format is part of the name because the stored codec
                             // alone is not unique: little-endian and big-endian 16-bit sources
                             // both end up as s16le.
                             std::string source = c.sourceFormat == k16BitBigEndianFormat   ? "BigEndian"
                                                  : c.sourceFormat == k8BitOffsetBinaryFormat ? "Unsigned"
                                                                                              : "LittleEndian";
                             // Cuts off "pcm_", so that pcm_s24be gives 24BitLittleEndianTos24be.
                             return std::to_string(c.bits) + "Bit" + source + "To" + std::string(c.codec).substr(4);
                         });

// Neither source starts at zero: the video begins at 18000 / 90000 = 0.2 s and the sound at 22050
// / 44100 = 0.5 s. The delay must show in the start times and not as added media, so exactly three
// frames and the two buffers decode.
TEST(ExportTimeline, LateFirstSamplesStartAfterAnEmptyEdit)
{
    COutputFile file("late.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    std::vector<CFrameSpec> frames = {{18000, 3000}, {21000, 3000}, {24000, 3000}};
    CTestVideoSource video(32, 16, 90000, frames, 5);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, {{22050, 4410}, {26460, 4410}}, 6);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["start_time"], "0.200000");
    EXPECT_EQ(streams[1]["start_time"], "0.500000");
    std::vector<CPacket> packets = ProbePackets(file.path);
    ASSERT_FALSE(packets.empty());
    EXPECT_EQ(packets.front().stream, 0);
    EXPECT_EQ(packets.front().pts, 18000);
    EXPECT_EQ(FileFrameHashes(file.path, "argb").size(), 3u);
    EXPECT_TRUE(DecodedAudio(file.path, "s16le") == Concatenated(sound, {{0, 0}, {1, 0}}));
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// A frame lasts until the next one starts, whatever duration its source gave. Start times must
// keep rising, so a frame that would start together with its predecessor is moved on by one unit.
TEST(ExportTimeline, VideoGapsLengthenAndOverlapsShortenThePreviousFrame)
{
    COutputFile file("video-timeline.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // 3000 plays on to 15000 (gap), 15000 is cut to 1000 (overlap), the second frame at
    // 16000 leaves the first one time unit and so starts at 16001.
    std::vector<CFrameSpec> frames = {{0, 3000}, {3000, 3000}, {15000, 3000}, {16000, 3000}, {16000, 3000}};
    CTestVideoSource video(32, 16, 90000, frames, 8);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    std::vector<CPacket> packets = ProbePackets(file.path);
    ASSERT_EQ(packets.size(), 5u);
    const int64_t pts[] = {0, 3000, 15000, 16000, 16001};
    // Each value is the distance to the next start, such as 15000 - 3000 = 12000. The last frame
    // has no successor and keeps its own 3000.
    const int64_t durations[] = {3000, 12000, 1000, 1, 3000};
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(packets[i].pts, pts[i]) << "frame " << i;
        EXPECT_EQ(packets[i].duration, durations[i]) << "frame " << i;
    }
    // The frame that lasts one unit must still be there: timing is adjusted, but no picture is
    // dropped.
    EXPECT_EQ(FileFrameHashes(file.path, "rgb24"), RawFrameHashes(video.HandedIn(), 32, 16, "rgb24"));
    // Frames one 1/90000 s apart meet in ffmpeg's output time base unless it keeps the
    // file's own.
    EXPECT_EQ(DecodeComplaints(file.path, "-fps_mode passthrough -enc_time_base -1"), "");
}

// Unlike video frames, sound cannot be stretched or cut short by a later start, so an overlap
// costs the later buffer its first frames and a gap is filled with zeros. The offsets here are 50
// ms or more, beyond the 40 ms within which time stamps are ignored.
TEST(ExportTimeline, AudioOverlapsAreTrimmedAndGapsFilledWithSilence)
{
    COutputFile file("sound-timeline.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // Buffer 1 overlaps the first by half, buffer 2 lies inside what is written, and
    // buffer 3 starts 2205 frames after the end.
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat,
                           {{0, 4410}, {2205, 4410}, {3000, 1000}, {8820, 4410}}, 9);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    // Buffer 0 ends at 4410, so buffer 1, starting at 2205, loses its first 2205 frames and
    // carries the sound on to 6615. Buffer 2 covers 3000 to 4000 and adds nothing.
    std::vector<uint8_t> expected = Concatenated(sound, {{0, 0}, {1, 2205}});
    // The gap from 6615 to 8820 is 2205 frames of four bytes, two channels of 16 bits.
    expected.insert(expected.end(), 2205 * 4, 0);
    std::vector<uint8_t> last = Concatenated(sound, {{3, 0}});
    expected.insert(expected.end(), last.begin(), last.end());
    EXPECT_TRUE(DecodedAudio(file.path, "s16le") == expected);
    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    // 6615 frames of sound, 2205 of silence and 4410 from the last buffer.
    EXPECT_EQ(streams[0]["duration_ts"], "13230");
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// A source's time stamps are rounded or jittered: within 40 ms of where the placed audio
// ends each buffer follows the one before, sample for sample; a real gap beyond it still
// becomes silence of its length.
TEST(ExportTimeline, AudioIsAContinuousClockWithinTheTolerance)
{
    struct Case {
        const char* name;
        // Added to the exact start n * 1024. A negative result makes the buffer seem to overlap
        // the one before, a positive one makes it seem late.
        TimeValue (*offset)(int n);  // frames past buffer n's exact start
        int gapAfter;                // buffers before 300 ms of silence; -1 for none
    };
    // For buffer 1 the rounding turns 1024 frames into 23 ms and back into 1014, an offset of -10.
    // The jitter stays within 5 ms either way, 220 frames at most, and leaves buffer 0 at zero so
    // that no start is negative. The real gap shifts buffer 20 and those after it alike, so it
    // occurs once.
    const Case cases[] = {
        {"rounded to 1 ms",
         [](int n) { return static_cast<TimeValue>(std::lround(std::lround(n * 1024 / 44.1) * 44.1)) - n * 1024; },
         -1},
        {"jitter of 5 ms", [](int n) { return n == 0 ? 0 : static_cast<TimeValue>((n * 7919) % 11 - 5) * 441 / 10; },
         -1},
        {"a real gap of 300 ms", [](int n) { return n >= 20 ? 13230 : 0; }, 20},
    };
    for (const Case& c : cases) {
        COutputFile file("sound-clock.3gp");
        CClientExportSession session;
        ASSERT_EQ(session.SelectRawCodecs(), noErr);
        std::vector<CSoundSpec> buffers;
        std::vector<std::pair<size_t, size_t>> all;
        for (int n = 0; n < 40; ++n) {
            // The start moves but the length stays 1024, so the stamps disagree with the sample
            // count, as they do in a source that rounds.
            buffers.push_back({n * 1024 + c.offset(n), 1024});
            all.push_back({static_cast<size_t>(n), 0u});
        }
        CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, buffers, 17);
        ASSERT_EQ(session.Add(sound), noErr);
        ASSERT_EQ(session.ExportTo(file.path), noErr);
        // Whole buffers end to end: inside the tolerance nothing may be trimmed and no silence
        // added.
        std::vector<uint8_t> expected = Concatenated(sound, all);
        // The silence goes in front of buffer 20, at byte 20 * 1024 * 4 = 81920, and lasts 13230
        // frames or 300 ms.
        if (c.gapAfter >= 0)
            expected.insert(expected.begin() + c.gapAfter * 1024 * 4, 13230 * 4, 0);
        EXPECT_TRUE(DecodedAudio(file.path, "s16le") == expected) << c.name;
    }
}

// The video lasts 30 / 30 = 1 s and the sound 30 * 4410 / 44100 = 3 s. When the shorter track runs
// out, the export must go on pulling the other to its end, and the movie takes the longer
// duration.
TEST(ExportTimeline, TracksOfUnequalLengthBothEndWhereTheirSourcesEnd)
{
    COutputFile file("unequal.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(32, 16, 90000, CTestVideoSource::Regular(30, 90000, 30), 10);
    CTestSoundSource sound(44100, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(30, 4410), 12);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    // Both sources must be drained completely; the longer one must not be cut off where the
    // shorter ends.
    EXPECT_EQ(video.FramesHandedIn(), 30);
    EXPECT_EQ(sound.BuffersHandedIn(), 30u);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]["duration"], "1.000000");
    EXPECT_EQ(streams[1]["duration"], "3.000000");
    EXPECT_EQ(ProbeFormat(file.path)["duration"], "3.000000");
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// The video source has no frames at all. It must not fail the export or leave an empty track
// behind.
TEST(ExportTimeline, ATrackWithoutDataLeavesTheOthersAlone)
{
    COutputFile file("no-video.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(32, 16, 90000, {}, 13);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(5, 4410), 14);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    // One call is enough to learn that the source is at its end, and it must not be asked again.
    EXPECT_EQ(video.Calls(), 1);

    std::vector<CFields> streams = ProbeStreams(file.path);
    ASSERT_EQ(streams.size(), 1u);
    EXPECT_EQ(streams[0]["codec_type"], "audio");
    // The id was given out when the track was added, so the sound keeps 2 although it is the one
    // track in the file.
    EXPECT_EQ(streams[0]["id"], "0x2");
    EXPECT_TRUE(DecodedAudio(file.path, "s16le") == Concatenated(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}));
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

// Pins down the order in which the exporter calls its sources: whichever track has got least far
// goes next. Sources may depend on the order and on the requested times, so a change here is a
// change in behaviour for them.
TEST(ExportPulls, FurthestBehindFirstVideoOnATieAskingForTheTimeThatFollows)
{
    COutputFile file("pulls.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(16, 16, 90000, CTestVideoSource::Regular(4, 90000, 30), 15);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 1470), 16);
    // Both sources write to the same log, which is what makes the order between them visible.
    std::vector<char> log;
    video.LogCallsTo(&log, 'v');
    sound.LogCallsTo(&log, 's');
    // Properties are asked first, as the exporter's own settings stand behind them.
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    // Each pair ties: a frame of 1/30 s and a buffer of 1470 frames end together.
    EXPECT_EQ(std::string(log.begin(), log.end()), "vsvsvsvsvs");
    // A request names the end of what was delivered so far. Four frames of 3000 units lead to a
    // fifth request at 12000, which finds no more data; the sound does the same at 4 * 1470 =
    // 5880. This is why the log holds five pairs for four items.
    EXPECT_EQ(video.RequestedTimes(), (std::vector<TimeValue>{0, 3000, 6000, 9000, 12000}));
    EXPECT_EQ(sound.RequestedTimes(), (std::vector<TimeValue>{0, 1470, 2940, 4410, 5880}));
    // Whole lists are compared, so the order of the questions counts, and a missing or repeated
    // one fails too.
    const std::vector<OSType> videoAsked = {movieExportWidth, movieExportHeight, movieExportTimeScale,
                                            scSpatialSettingsType, scTemporalSettingsType, scDataRateSettingsType};
    EXPECT_EQ(video.PropertiesAsked(), videoAsked);
    const std::vector<OSType> soundAsked = {scSoundCompressionType, scSoundSampleRateType, scSoundChannelCountType,
                                            scSoundSampleSizeType, scSoundVBRCompressionOK};
    EXPECT_EQ(sound.PropertiesAsked(), soundAsked);
}

// Rebuilds the chunks from the packets' byte positions, then checks their number, length and
// order. A player reading the file from front to back depends on the tracks staying close
// together.
TEST(ExportChunks, AreInterleavedInTimeOrderAndAtMostASecondLong)
{
    COutputFile file("interleave.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // Both tracks reach into a sixth second, so every second's chunks alternate between
    // the tracks and each run of one stream's packets in the file is exactly one chunk.
    CTestVideoSource video(32, 24, 90000, CTestVideoSource::Regular(151, 90000, 30), 17);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(216, 1024), 18);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    // Packets that follow each other in the file within one stream belong to one chunk.
    std::vector<CPacket> packets = ProbePackets(file.path);
    // Runs are found by comparing neighbours, so the packets have to be in the order of their
    // bytes in the file.
    std::sort(packets.begin(), packets.end(), [](const CPacket& a, const CPacket& b) { return a.pos < b.pos; });
    // Indexed by stream number, video first. Times in seconds make the two tracks comparable.
    const double timeBase[] = {1.0 / 90000, 1.0 / 44100};
    struct CRun {
        int stream;
        double start;
        double end;
    };
    std::vector<CRun> runs;
    for (size_t i = 0; i < packets.size(); ++i) {
        const CPacket& p = packets[i];
        double start = p.pts * timeBase[p.stream];
        double end = (p.pts + p.duration) * timeBase[p.stream];
        // A packet continues the run if it is in the same stream and starts at the byte where the
        // last one ended. The test for an empty list comes first, so packets[i - 1] is not read
        // for the first packet.
        bool continues = !runs.empty() && runs.back().stream == p.stream && packets[i - 1].pos + packets[i - 1].size == p.pos;
        if (continues)
            runs.back().end = end;
        else
            runs.push_back({p.stream, start, end});
    }
    // 151 frames at 30 per second last 5.03 s and 216 * 1024 samples last 5.02 s, so both tracks
    // need six chunks.
    ASSERT_EQ(runs.size(), 12u);
    for (size_t i = 0; i < runs.size(); ++i) {
        // The small allowance absorbs rounding in the conversion to seconds, here and in the order
        // check below.
        EXPECT_LE(runs[i].end - runs[i].start, 1.0 + 1e-9) << "chunk " << i;
        if (i > 0) {
            EXPECT_GE(runs[i].start + 1e-9, runs[i - 1].start) << "chunk " << i;
        }
    }
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

TEST(ExportLargeFile, PastTheThresholdTakesCo64AndA64BitMediaDataSize)
{
    COutputFile file("large.3gp");
    ASSERT_EQ(SetLargeFileThreshold(1 << 20), noErr);
    CClientExportSession session;
    CTestSettings settings;
    settings.depth = 32;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(256, 128, 90000, CTestVideoSource::Regular(12, 90000, 30), 19);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 4410), 20);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    OSErr exported = session.ExportTo(file.path);
    SetLargeFileThreshold(0);
    ASSERT_EQ(exported, noErr);

    std::string trace = AtomTrace(file.path);
    EXPECT_NE(trace.find("type:'co64'"), std::string::npos);
    EXPECT_EQ(trace.find("type:'stco'"), std::string::npos);
    std::vector<uint8_t> bytes = ReadWholeFile(file.path);
    ASSERT_GT(bytes.size(), 48u);
    // After 'ftyp' and its 'free' (40 bytes): size 1, 'mdat', then the 64-bit size.
    EXPECT_EQ(Big32(bytes, 40), 1u);
    EXPECT_EQ(Big32(bytes, 44), FourCC("mdat"));
    uint64_t largeSize = (static_cast<uint64_t>(Big32(bytes, 48)) << 32) | Big32(bytes, 52);
    EXPECT_EQ(Big32(bytes, 40 + largeSize + 4), FourCC("moov"));
    EXPECT_EQ(FileFrameHashes(file.path, "argb"), RawFrameHashes(video.HandedIn(), 256, 128, "argb"));
    EXPECT_TRUE(DecodedAudio(file.path, "s16le") == Concatenated(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}));
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

namespace {

// The uncompressed export of the same frames and sound, plainly or with a fast start,
// with a large file threshold (0: the default).
void ExportRaw(const std::string& path, bool fastStart, int64_t threshold, CTestVideoSource& video,
               CTestSoundSource& sound)
{
    ASSERT_EQ(SetLargeFileThreshold(threshold), noErr);
    CClientExportSession session;
    CTestSettings settings;
    settings.fastStart = fastStart ? 1 : 0;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    OSErr exported = session.ExportTo(path);
    // The result is held until the threshold is back at its default, so a failed export does not
    // change the layout of later ones.
    SetLargeFileThreshold(0);
    ASSERT_EQ(exported, noErr);
}

// Lists the outermost boxes in file order, with a blank after each. Only 'free' boxes carry their
// size, as in "ftyp free(12) free(8) mdat moov ", because the sizes of the others depend on the
// content.
std::string TopLevelTypes(const std::vector<uint8_t>& bytes)
{
    std::string types;
    for (const CFileBox& box : TopLevelBoxes(bytes))
        types += box.type + (box.type == "free" ? "(" + std::to_string(box.size) + ")" : "") + " ";
    return types;
}

}  // namespace

// 'moov' right after 'ftyp', then room for tags (with what the head had spare), then the
// media data moved up behind them: the same
// frames and samples as the plain layout, and readers see a file that streams. Moved
// offsets that pass the large file threshold take 'co64', which makes 'moov' larger.
TEST(ExportFastStart, PutsTheMovieBeforeTheMediaWithRoomAfterIt)
{
    CTestVideoSource plainVideo(64, 48, 600, CTestVideoSource::Regular(20, 600, 20), 3);
    CTestSoundSource plainSound(22050, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(8, 2205), 4);
    COutputFile plain("plain.mov");
    ExportRaw(plain.path, false, 0, plainVideo, plainSound);
    const std::vector<uint8_t> plainBytes = ReadWholeFile(plain.path);
    EXPECT_EQ(TopLevelTypes(plainBytes), "ftyp free(20) free(8) mdat moov ");
    uint64_t largestOffset = 0;
    for (const CFileBox& stco : BoxesOfType(plainBytes, "stco")) {
        for (uint32_t i = 0; i < BigEndian32(plainBytes, stco.payload + 4); ++i)
            largestOffset = std::max<uint64_t>(largestOffset, BigEndian32(plainBytes, stco.payload + 8 + 4 * i));
    }
    const std::vector<std::string> frames = FileFrameHashes(plain.path, "rgb24");
    const std::vector<uint8_t> samples = DecodedAudio(plain.path, "s16le");
    ASSERT_EQ(frames.size(), 20u);

    struct Case {
        const char* name;
        int64_t threshold;
        const char* offsets;
        const char* layout;  // the media data takes a 64-bit size past the threshold
    };
    const Case cases[] = {
        {"small", 0, "stco", "ftyp moov free(4116) free(8) mdat "},
        {"moved-past-the-threshold", static_cast<int64_t>(largestOffset) + 1, "co64",
         "ftyp moov free(4116) mdat "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTestVideoSource video(64, 48, 600, CTestVideoSource::Regular(20, 600, 20), 3);
        CTestSoundSource sound(22050, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(8, 2205), 4);
        COutputFile file(std::string("fast-") + c.name + ".mov");
        ExportRaw(file.path, true, c.threshold, video, sound);
        const std::vector<uint8_t> bytes = ReadWholeFile(file.path);
        EXPECT_EQ(TopLevelTypes(bytes), c.layout);
        EXPECT_EQ(BoxesOfType(bytes, c.offsets).size(), 2u);
        size_t widened = 0;
        for (const CFileBox& co64 : BoxesOfType(bytes, "co64"))
            widened += 4u * BigEndian32(bytes, co64.payload + 4);
        EXPECT_EQ(bytes.size(), plainBytes.size() + 4096u + widened) << "only the room and wider offsets are new";
        EXPECT_EQ(FileFrameHashes(file.path, "rgb24"), frames);
        EXPECT_TRUE(DecodedAudio(file.path, "s16le") == samples);
        EXPECT_EQ(DecodeComplaints(file.path), "");
        EXPECT_EQ(RunCommand("mediainfo --Inform='General;%IsStreamable%' " + ShellQuoted(file.path)).output, "Yes\n");
    }
    EXPECT_EQ(RunCommand("mediainfo --Inform='General;%IsStreamable%' " + ShellQuoted(plain.path)).output, "No\n");
}

TEST(ExportLargeFile, BelowTheThresholdKeeps32BitOffsets)
{
    COutputFile file("small.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    CTestVideoSource video(32, 16, 90000, CTestVideoSource::Regular(3, 90000, 30), 21);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);
    std::string trace = AtomTrace(file.path);
    EXPECT_NE(trace.find("type:'stco'"), std::string::npos);
    EXPECT_EQ(trace.find("type:'co64'"), std::string::npos);
    std::vector<uint8_t> bytes = ReadWholeFile(file.path);
    ASSERT_GT(bytes.size(), 48u);
    EXPECT_EQ(Big32(bytes, 44), FourCC("free"));
    EXPECT_EQ(Big32(bytes, 52), FourCC("mdat"));
}

// A run that fails leaves nothing at the output path: neither a movie without the track
// whose codec refused its format nor one cut short where a source broke off. The other
// track's samples were written by then.
TEST(ExportFailure, LeavesNoFileAtTheOutputPath)
{
    struct Case {
        const char* name;
        OSType codec;
        OSType soundFormat;
        int16_t width;  // 0: no video
        int16_t height;
        int32_t rate;  // 0: no sound
        int16_t channels;
        int failingCall;  // the video source answers ioErr from this call on; 0: never
        OSErr expected;
    };
    const Case cases[] = {
        {"4000x2 for H.263", FourCC("h263"), FourCC("sowt"), 4000, 2, 0, 0, 0, paramErr},
        {"4000x2 for H.263 beside sound", FourCC("h263"), FourCC("sowt"), 4000, 2, 44100, 2, 0, paramErr},
        {"ten channels for AAC", FourCC("raw "), FourCC("mp4a"), 0, 0, 44100, 10, 0, paramErr},
        {"PCM at 65536 Hz", FourCC("raw "), FourCC("sowt"), 32, 16, 65536, 2, 0, paramErr},
        {"a source that breaks off", FourCC("raw "), FourCC("sowt"), 32, 16, 44100, 2, 4, ioErr},
    };
    for (const Case& c : cases) {
        COutputFile file("failed.3gp");
        CClientExportSession session;
        CTestSettings settings = SourceShaped();
        settings.codec = c.codec;
        settings.soundFormat = c.soundFormat;
        ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr) << c.name;
        CTestVideoSource video(c.width, c.height, 90000, CTestVideoSource::Regular(30, 90000, 30), 1);
        CTestSoundSource sound(c.rate, c.channels, 16, k16BitLittleEndianFormat,
                               CTestSoundSource::Regular(10, static_cast<uint32_t>(c.rate / 10)), 2);
        if (c.failingCall > 0)
            video.FailFromCall(c.failingCall, ioErr);
        if (c.width > 0) {
            ASSERT_EQ(session.Add(video), noErr) << c.name;
        }
        if (c.rate > 0) {
            ASSERT_EQ(session.Add(sound), noErr) << c.name;
        }
        EXPECT_EQ(session.ExportTo(file.path), c.expected) << c.name;
        EXPECT_FALSE(FileExists(file.path)) << c.name << ": " << ReadWholeFile(file.path).size() << " bytes left";
    }
}

namespace {

// A source whose answers the test spoils, by the number of the answer, after the source
// has filled them in.
template <class Source>
class CSpoiledSource : public Source {
public:
    template <class... Args>
    explicit CSpoiledSource(std::function<void(int, MovieExportGetDataParams&)> spoil, Args&&... args)
        : Source(std::forward<Args>(args)...), m_spoil(std::move(spoil))
    {
    }

protected:
    bool Next(MovieExportGetDataParams& params) override
    {
        if (!Source::Next(params))
            return false;
        m_spoil(m_answers++, params);
        return true;
    }

private:
    std::function<void(int, MovieExportGetDataParams&)> m_spoil;
    int m_answers = 0;
};

QTMLLeftOutSamples LeftOut(const CClientExportSession& session, OSErr& answer)
{
    QTMLLeftOutSamples leftOut = {};
    ByteCount used = 0;
    answer = session.qt.QTGetComponentProperty(session.exporter, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty,
                                               sizeof leftOut, &leftOut, &used);
    EXPECT_EQ(used, answer == noErr ? sizeof leftOut : 0u);
    return leftOut;
}

}  // namespace

// Answers of a shape their track cannot take, among good ones: the export succeeds with
// the good ones only, and the exporter's property counts the others by track.
TEST(ExportLeftOut, MalformedAnswersAreLeftOutAndCounted)
{
    COutputFile file("left-out.3gp");
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    ASSERT_NE(session.qt.QTGetComponentProperty, nullptr);
    OSErr answer = paramErr;
    QTMLLeftOutSamples before = LeftOut(session, answer);
    EXPECT_EQ(answer, noErr);
    EXPECT_EQ(before.videoFrames + before.soundBuffers, 0u) << "nothing before an export";

    const std::vector<int> spoiledFrames = {2, 5, 7};
    CSpoiledSource<CTestVideoSource> video(
        [](int n, MovieExportGetDataParams& params) {
            if (n == 2)
                params.dataSize = 4;  // shorter than a frame of its size
            if (n == 5)
                params.desc = nullptr;
            if (n == 7)
                params.dataPtr = nullptr;
        },
        int16_t{32}, int16_t{16}, TimeScale{90000}, CTestVideoSource::Regular(12, 90000, 25), uint32_t{21});
    CSpoiledSource<CTestSoundSource> sound(
        [](int n, MovieExportGetDataParams& params) {
            if (n == 1)
                params.dataSize = 0;
            if (n == 3)
                params.desc = nullptr;
        },
        int32_t{44100}, int16_t{2}, int16_t{16}, k16BitLittleEndianFormat, CTestSoundSource::Regular(6, 4410),
        uint32_t{22});
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(file.path), noErr);

    QTMLLeftOutSamples leftOut = LeftOut(session, answer);
    ASSERT_EQ(answer, noErr);
    EXPECT_EQ(leftOut.videoFrames, 3u);
    EXPECT_EQ(leftOut.soundBuffers, 2u);
    std::vector<std::string> expected = RawFrameHashes(video.HandedIn(), 32, 16, "rgb24");
    ASSERT_EQ(expected.size(), 12u);
    for (auto n = spoiledFrames.rbegin(); n != spoiledFrames.rend(); ++n)
        expected.erase(expected.begin() + *n);
    EXPECT_EQ(FileFrameHashes(file.path, "rgb24"), expected);
    EXPECT_EQ(DecodeComplaints(file.path), "");
}

TEST(ExportLeftOut, ThePropertyAnswers)
{
    CClientExportSession session;
    QTMLLeftOutSamples leftOut = {};
    ByteCount used = 0;
    struct Case {
        const char* name;
        ComponentInstance instance;
        ComponentPropertyClass propertyClass;
        ComponentPropertyID propertyId;
        ByteCount size;
        OSErr expected;
    };
    ComponentInstance compression = session.qt.OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    ASSERT_NE(compression, nullptr);
    const Case cases[] = {
        {"the exporter's", session.exporter, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty, sizeof leftOut, noErr},
        {"another class", session.exporter, FourCC("vide"), kQTMLLeftOutSamplesProperty, sizeof leftOut,
         kQTPropertyNotSupportedErr},
        {"another id", session.exporter, kQTMLPropertyClass, FourCC("drop"), sizeof leftOut, kQTPropertyNotSupportedErr},
        {"too little room", session.exporter, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty, sizeof leftOut - 1,
         kQTPropertyBadValueSizeErr},
        {"a compressor", compression, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty, sizeof leftOut,
         kQTPropertyNotSupportedErr},
        {"no instance", nullptr, kQTMLPropertyClass, kQTMLLeftOutSamplesProperty, sizeof leftOut, paramErr},
    };
    for (const Case& c : cases) {
        used = 99;
        EXPECT_EQ(session.qt.QTGetComponentProperty(c.instance, c.propertyClass, c.propertyId, c.size, &leftOut, &used),
                  c.expected)
            << c.name;
        EXPECT_EQ(used, c.expected == noErr ? sizeof leftOut : 99u) << c.name;
    }
    session.qt.CloseComponent(compression);
}
