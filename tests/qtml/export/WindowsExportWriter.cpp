// The windows build's exports: ffprobe and ffmpeg cannot be started from inside Wine,
// so these cases write each file with QTMLClient.dll, together with the frames and the
// PCM handed in and what the file should hold, and scripts/check-media, run natively
// afterwards, checks them with ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/ClientExportSession.h"
#include "tests/support/FileContents.h"

namespace {

// Relative to the working directory, with the closing slash that the callers rely on when they
// append a name. std::ofstream creates no directories, so the folder has to exist before the
// streams below can write into it.
const std::string kFolder = "qtml-windows-exports/";

// Each part is a buffer index and a number of sample frames to skip at its start; the rest of that
// buffer is appended. With 16-bit stereo a frame is 4 bytes, so {1, 2205} drops the first 8820
// bytes of buffer 1. The skip must not exceed the buffer's length.
std::vector<uint8_t> Pcm(const CTestSoundSource& sound, const std::vector<std::pair<size_t, size_t>>& parts)
{
    std::vector<uint8_t> joined;
    for (const auto& part : parts) {
        const std::vector<uint8_t>& buffer = sound.Buffer(part.first);
        joined.insert(joined.end(), buffer.begin() + static_cast<ptrdiff_t>(part.second * sound.FrameBytes()),
                      buffer.end());
    }
    return joined;
}

// Builds on the same folder and name as Record, so a case has to pass one name to both for its
// files to end up side by side.
std::string FileOf(const std::string& name)
{
    return kFolder + name + ".3gp";
}

// Beside a case's file: the frames and PCM handed in, and the expectations, one a line.
void Record(const std::string& name, const CTestVideoSource& video, const std::vector<uint8_t>& pcm,
            const std::string& expectations)
{
    EXPECT_TRUE(WriteWholeFile(kFolder + name + ".bgra", video.HandedIn()));
    EXPECT_TRUE(WriteWholeFile(kFolder + name + ".pcm", pcm));
    // Binary mode keeps each "\n" a single byte on Windows. The size line comes from the source
    // itself, so the cases do not repeat it, and the temporary stream closes the file at the end
    // of the statement.
    std::ofstream(kFolder + name + ".expect", std::ios::binary) << "size " << video.Width() << "x" << video.Height() << "\n"
                                              << expectations;
}

}  // namespace

TEST(WindowsExports, Rgb24AndSowt)
{
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // 12 frames at 25 a second last 90000 / 25 = 3600 units each, which gives the 43200 expected
    // as the duration of stream 0.
    CTestVideoSource video(48, 32, 90000, CTestVideoSource::Regular(12, 90000, 25), 1);
    // 10 buffers of 4410 frames make 44100, exactly one second and the duration expected of stream
    // 1.
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(10, 4410), 2);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("rgb24-sowt")), noErr);
    Record("rgb24-sowt", video, Pcm(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}, {6, 0}, {7, 0}, {8, 0}, {9, 0}}),
          "pixels rgb24\naudio pcm_s16le\n"
          "stream 0 id 0x1\nstream 0 codec_tag_string raw_\nstream 0 time_base 1/90000\nstream 0 duration_ts 43200\n"
          "stream 1 id 0x2\nstream 1 codec_tag_string sowt\nstream 1 time_base 1/44100\nstream 1 duration_ts 44100\n");
}

TEST(WindowsExports, ArgbAndTwos)
{
    CClientExportSession session;
    CTestSettings settings;
    settings.depth = 32;
    // The source below hands in little-endian samples, so the exporter has to swap the bytes of
    // each one. The recorded PCM stays as handed in; only the expected codec says big-endian.
    settings.soundFormat = k16BitBigEndianFormat;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    // Width and height are both odd, so code that rounds rows or planes to even sizes would show.
    // 10 frames of 3000 units give the duration of 30000.
    CTestVideoSource video(33, 17, 90000, CTestVideoSource::Regular(10, 90000, 30), 3);
    // 5 buffers of 4800 frames are 24000, half a second at 48 kHz.
    CTestSoundSource sound(48000, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(5, 4800), 4);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("argb-twos")), noErr);
    Record("argb-twos", video, Pcm(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}),
          "pixels argb\naudio pcm_s16be\n"
          "stream 0 codec_tag_string raw_\nstream 0 duration_ts 30000\n"
          "stream 1 codec_tag_string twos\nstream 1 time_base 1/48000\nstream 1 duration_ts 24000\n");
}

TEST(WindowsExports, Timeline)
{
    CClientExportSession session;
    ASSERT_EQ(session.SelectRawCodecs(), noErr);
    // Video starts late and has a gap; audio starts late, overlaps and has a gap.
    CTestVideoSource video(32, 16, 90000, {{18000, 3000}, {21000, 3000}, {40000, 3000}}, 5);
    // The buffers cover 22050 to 26460, 24255 to 28665 and 35280 to 39690. The second overlaps the
    // first by 2205 frames, and 6615 frames are missing before the third.
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, {{22050, 4410}, {24255, 4410}, {35280, 4410}}, 6);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("timeline")), noErr);
    // The overlap is settled in favour of the buffer that came first: it stays whole, and the
    // second loses its first 26460 - 24255 = 2205 frames.
    std::vector<uint8_t> pcm = Pcm(sound, {{0, 0}, {1, 2205}});
    // The gap is expected as silence: 35280 - 28665 = 6615 frames of 4 bytes, all zero.
    pcm.insert(pcm.end(), 6615 * 4, 0);
    std::vector<uint8_t> last = Pcm(sound, {{2, 0}});
    pcm.insert(pcm.end(), last.begin(), last.end());
    // The late starts are 18000 / 90000 = 0.2 and 22050 / 44100 = 0.5 seconds. The video runs from
    // 18000 to 43000, hence 25000. The gap between its frames is not filled: the packets keep
    // their own times.
    Record("timeline", video, pcm,
          "pixels rgb24\naudio pcm_s16le\nstream 0 start_time 0.200000\nstream 1 start_time 0.500000\n"
          "packets 0 18000 21000 40000\nstream 0 duration_ts 25000\n");
}

TEST(WindowsExports, LargeFileOffsets)
{
    // Lowers the limit to 1 MiB, so a small file already needs the large layout. It has to be set
    // before the export runs.
    ASSERT_EQ(SetLargeFileThreshold(1 << 20), noErr);
    CClientExportSession session;
    CTestSettings settings;
    settings.depth = 32;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    // A 32-bit frame takes 256 * 128 * 4 = 131072 bytes, so 12 of them are 1572864 and pass the
    // 1048576 set above even without the sound.
    CTestVideoSource video(256, 128, 90000, CTestVideoSource::Regular(12, 90000, 30), 7);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 4410), 8);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("large")), noErr);
    Record("large", video, Pcm(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}),
          "pixels argb\naudio pcm_s16le\natom co64\nlarge-mdat\n");
    // The threshold belongs to no session, so it is set again here to keep the lowered value out
    // of the cases that follow.
    SetLargeFileThreshold(0);
}

// The media data read back and moved up behind 'moov', past the threshold too.
TEST(WindowsExports, FastStart)
{
    ASSERT_EQ(SetLargeFileThreshold(1 << 20), noErr);
    CClientExportSession session;
    CTestSettings settings;
    settings.depth = 32;
    // With 'moov' in front, the media data starts later by the size of 'moov', and the chunk
    // offsets stored inside it have to allow for that. The same 12 large frames as in the case
    // before make those offsets 64 bits wide.
    settings.fastStart = 1;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestVideoSource video(256, 128, 90000, CTestVideoSource::Regular(12, 90000, 30), 9);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(4, 4410), 10);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("fast-start")), noErr);
    Record("fast-start", video, Pcm(sound, {{0, 0}, {1, 0}, {2, 0}, {3, 0}}),
           "pixels argb\naudio pcm_s16le\natom co64\nmovie-first\n");
    SetLargeFileThreshold(0);
}

// AMR-NB from opencore-amr as built for Windows from Debian's sources: 44.1 kHz stereo
// in, 8 kHz mono at the default 12.2 kbit/s out, 101 frames of 32 bytes (the codec's delay adds one).
TEST(WindowsExports, AmrNb)
{
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.soundFormat = FourCC("samr");
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestSoundSource sound(44100, 2, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(20, 4410), 11);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("amr-nb")), noErr);
    std::ofstream(kFolder + "amr-nb.probe", std::ios::binary)
        << "streams.stream.0.codec_name=\"amr_nb\"\nstreams.stream.0.codec_tag_string=\"samr\"\n"
           "streams.stream.0.sample_rate=\"8000\"\nstreams.stream.0.channels=1\n"
           "streams.stream.0.nb_frames=\"101\"\nstreams.stream.0.bit_rate=\"12800\"\n"
           "format.tags.major_brand=\"3gp6\"\n";
}

// AMR-WB from vo-amrwbenc, built the same way: 8 kHz mono in, 16 kHz mono at 6.6 kbit/s
// out, 101 frames of 18 bytes.
TEST(WindowsExports, AmrWb)
{
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.soundFormat = FourCC("sawb");
    settings.bitRate = 6600;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    CTestSoundSource sound(8000, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(20, 800), 12);
    ASSERT_EQ(session.Add(sound), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("amr-wb")), noErr);
    std::ofstream(kFolder + "amr-wb.probe", std::ios::binary)
        << "streams.stream.0.codec_name=\"amr_wb\"\nstreams.stream.0.codec_tag_string=\"sawb\"\n"
           "streams.stream.0.sample_rate=\"16000\"\nstreams.stream.0.channels=1\n"
           "streams.stream.0.nb_frames=\"101\"\nstreams.stream.0.bit_rate=\"7200\"\n"
           "format.tags.major_brand=\"3gp6\"\n";
}

// H.264 from openh264 as built for Windows from Debian's sources: QCIF at 15 frames a
// second and 128 kbit/s, an IDR picture every 10 frames.
TEST(WindowsExports, H264)
{
    CClientExportSession session;
    CTestSettings settings = SourceShaped();
    settings.codec = FourCC("avc1");
    settings.keyFrameRate = 10;
    // The settings hold the data rate in bytes a second, so 128 kbit/s becomes 16000.
    settings.dataRate = 128000 / 8;
    ASSERT_EQ(session.SetSettings(SettingsContainer(settings)), noErr);
    // 30 frames of 90000 / 15 = 6000 units, two seconds in all. With a key frame every 10 that
    // leaves room for three groups of pictures.
    CTestVideoSource video(176, 144, 90000, CTestVideoSource::Regular(30, 90000, 15), 13);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.ExportTo(FileOf("h264")), noErr);
    std::ofstream(kFolder + "h264.probe", std::ios::binary)
        << "streams.stream.0.codec_name=\"h264\"\nstreams.stream.0.codec_tag_string=\"avc1\"\n"
           "streams.stream.0.profile=\"Constrained Baseline\"\nstreams.stream.0.width=176\n"
           "streams.stream.0.height=144\nstreams.stream.0.nb_frames=\"30\"\n"
           "streams.stream.0.r_frame_rate=\"15/1\"\nformat.tags.major_brand=\"3gp6\"\n";
}
