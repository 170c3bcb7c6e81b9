// The tool's AVI reader on small files built field by field: each header that does not
// hold together (AviHeaderCases.h) is refused with a reason naming the field and its
// value, and the files ordinary writers make are read to the byte, with every buffer
// within its size.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/AviBuilder.h"
#include "tests/support/AviHeaderCases.h"
#include "tests/support/FileContents.h"
#include "tests/support/ScratchFiles.h"
#include "tools/qt3gp-export/AviReader.h"

namespace avitest {

// gtest names the case by the row; printed, a row is its name.
void PrintTo(const HeaderCase& row, std::ostream* out)
{
    *out << row.name;
}

}  // namespace avitest

namespace {

using avitest::Bytes;
using avitest::FourCc;
using avitest::Movie;

using ReaderCase = avitest::HeaderCase;

const ReaderCase kRead[] = {
    {"SmallMovie", [](Movie&) {}, {}, ""},
    // ffmpeg's: DWORD rows in the frames, the rows' own bytes in biSizeImage.
    {"RgbOfOddWidthAsFfmpegWritesIt",
     [](Movie& m) {
         avitest::SetPicture(m.video, 91, -51, 24, 0, 4);
         m.video.strf.biSizeImage = 91 * 51 * 3;
     },
     {}, ""},
    {"Rgb32", [](Movie& m) { avitest::SetPicture(m.video, 8, 8, 32, 0, 4); }, {}, ""},
    {"I420OfOddSize",
     [](Movie& m) {
         avitest::SetPicture(m.video, 91, 51, 12, FourCc("I420"), 4);
         for (Bytes& frame : m.video.frames)
             frame.resize(91 * 51 + 2 * 46 * 26);
     },
     {}, ""},
    // GStreamer's: rows of four bytes and planes of even heights, biSizeImage w x h.
    {"I420PaddedAsGStreamerWritesIt",
     [](Movie& m) {
         avitest::SetPicture(m.video, 63, 47, 12, FourCc("I420"), 4);
         m.video.strf.biSizeImage = 63 * 47;
         for (Bytes& frame : m.video.frames)
             frame.resize(64 * 48 + 2 * 32 * 24);
     },
     {}, ""},
    {"I420PaddedWithItsSize",
     [](Movie& m) {
         avitest::SetPicture(m.video, 63, 47, 12, FourCc("I420"), 4);
         m.video.strf.biSizeImage = 64 * 48 + 2 * 32 * 24;
         for (Bytes& frame : m.video.frames)
             frame.resize(m.video.strf.biSizeImage);
     },
     {}, ""},
    {"Pcm8", [](Movie& m) { avitest::SetPcm(m.audio, 1, 1, 8, 11025, 10); }, {}, ""},
    {"Pcm24", [](Movie& m) { avitest::SetPcm(m.audio, 1, 2, 24, 48000, 10); }, {}, ""},
    {"Float", [](Movie& m) { avitest::SetPcm(m.audio, 3, 1, 32, 44100, 10); }, {}, ""},
    {"Extensible51", [](Movie& m) { avitest::SetPcm(m.audio, 0xFFFE, 6, 16, 48000, 10); }, {}, ""},
    {"BarePcmWaveFormat", [](Movie& m) { m.audio.strf.withCbSize = false; }, {}, ""},
    {"OpenDml", [](Movie& m) { m.avixFrom = 5; }, {}, ""},
    {"NoIndex", [](Movie& m) { m.idx1 = false; }, {}, ""},
    {"IndexFromTheFilesStart", [](Movie& m) { m.idx1FromFileStart = true; }, {}, ""},
    {"AudioOnly", [](Movie& m) { m.hasVideo = false; }, {}, ""},
    // 13-bit samples in 16-bit containers: the filter's to decide.
    {"Pcm13", [](Movie& m) { m.audio.strf.wBitsPerSample = 13; }, {}, ""},
};

std::string CaseName(const ::testing::TestParamInfo<ReaderCase>& info)
{
    return info.param.name;
}

class AviReaderRows : public ::testing::TestWithParam<ReaderCase> {
protected:
    EAviOpening Open(Movie& movie)
    {
        if (GetParam().movie)
            GetParam().movie(movie);
        m_file = avitest::FileBytes(movie);
        if (GetParam().bytes)
            GetParam().bytes(m_file);
        EXPECT_TRUE(WriteWholeFile(m_folder.File("in.avi"), m_file));
        return m_reader.Open(m_folder.File("in.avi"));
    }

    CScratchFolder m_folder;
    Bytes m_file;
    CAviReader m_reader;
};

class AviReaderRefuses : public AviReaderRows {};
class AviReaderReads : public AviReaderRows {};

TEST_P(AviReaderRefuses, NamingTheFieldAndItsValue)
{
    Movie movie = avitest::SmallMovie();
    EXPECT_EQ(Open(movie), kAviRefused);
    EXPECT_NE(m_reader.Refusal().find(GetParam().refusal), std::string::npos) << m_reader.Refusal();
    EXPECT_FALSE(m_reader.TakeVideo());
    EXPECT_FALSE(m_reader.TakeAudio());
}

TEST_P(AviReaderReads, EveryFrameAndByteWithinItsBuffer)
{
    Movie movie = avitest::SmallMovie();
    ASSERT_EQ(Open(movie), kAviOpened) << m_reader.Refusal();
    std::unique_ptr<CAviVideoStream> video = m_reader.TakeVideo();
    std::unique_ptr<CAviAudioStream> audio = m_reader.TakeAudio();
    ASSERT_EQ(video != nullptr, movie.hasVideo);
    ASSERT_EQ(audio != nullptr, movie.hasAudio);
    if (video) {
        ASSERT_EQ(video->UnitCount(), static_cast<int64_t>(movie.video.frames.size()));
        Bytes buffer(video->BufferSize());
        for (int64_t n = 0; n < video->UnitCount(); ++n) {
            const int32_t got = video->Fill(n, n + 1, buffer.data());
            ASSERT_EQ(got, static_cast<int32_t>(movie.video.frames[n].size()));
            EXPECT_TRUE(Bytes(buffer.begin(), buffer.begin() + got) == movie.video.frames[n]) << "frame " << n;
            EXPECT_EQ(video->UnitTime(n), n * 10000000 / 25) << "frame " << n;
        }
    }
    if (audio) {
        Bytes expected;
        for (const Bytes& chunk : movie.audio.chunks)
            expected.insert(expected.end(), chunk.begin(), chunk.end());
        Bytes joined;
        Bytes buffer(audio->BufferSize());
        for (int64_t first = 0; first < audio->UnitCount(); first = audio->SampleEnd(first)) {
            const int64_t end = audio->SampleEnd(first);
            ASSERT_GT(end, first);
            ASSERT_LE((end - first) * audio->BlockAlign(), audio->BufferSize());
            const int32_t got = audio->Fill(first, end, buffer.data());
            ASSERT_EQ(got, (end - first) * audio->BlockAlign());
            joined.insert(joined.end(), buffer.begin(), buffer.begin() + got);
            EXPECT_EQ(audio->FirstUnitAt(audio->UnitTime(first)), first);
        }
        EXPECT_TRUE(joined == expected) << "the audio bytes differ";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, AviReaderRefuses, ::testing::ValuesIn(avitest::RefusedHeaders()), CaseName);
INSTANTIATE_TEST_SUITE_P(Rows, AviReaderReads, ::testing::ValuesIn(kRead), CaseName);

// Seeks from anywhere on the timeline land inside the stream.
TEST(AviReader, SeeksToAnyPositionLandInsideTheStream)
{
    CScratchFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("in.avi"), avitest::FileBytes(avitest::SmallMovie())));
    CAviReader reader;
    ASSERT_EQ(reader.Open(folder.File("in.avi")), kAviOpened);
    std::unique_ptr<CAviVideoStream> video = reader.TakeVideo();
    std::unique_ptr<CAviAudioStream> audio = reader.TakeAudio();
    for (int64_t position : {INT64_MIN, int64_t{-1}, int64_t{0}, int64_t{2000000}, INT64_MAX}) {
        EXPECT_GE(video->FirstUnitAt(position), 0);
        EXPECT_LE(video->FirstUnitAt(position), video->UnitCount());
        EXPECT_GE(audio->FirstUnitAt(position), 0);
        EXPECT_LE(audio->FirstUnitAt(position), audio->UnitCount());
    }
    EXPECT_EQ(audio->FirstUnitAt(2000000), 1600);
    EXPECT_EQ(video->FirstUnitAt(2000000), 5);
}

// Past 4,194,304 chunks a stream is no movie: the index would not fit a 32-bit process.
TEST(AviReader, RefusesMoreChunksThanAnyMovieHas)
{
    Movie movie = avitest::SmallMovie();
    movie.hasAudio = false;
    movie.idx1 = false;
    movie.video.frames.assign((size_t{1} << 22) + 1, Bytes());
    CScratchFolder folder;
    ASSERT_TRUE(WriteWholeFile(folder.File("in.avi"), avitest::FileBytes(movie)));
    CAviReader reader;
    EXPECT_EQ(reader.Open(folder.File("in.avi")), kAviRefused);
    EXPECT_EQ(reader.Refusal(), "the AVI's video stream has more than 4194304 chunks");
}

// A file that is no RIFF AVI is left to the system's filters, with no reason given.
TEST(AviReader, LeavesFilesThatAreNoAviToOthers)
{
    CScratchFolder folder;
    Bytes file = avitest::FileBytes(avitest::SmallMovie());
    file[8 + 3] = 'X';
    ASSERT_TRUE(WriteWholeFile(folder.File("in.avi"), file));
    CAviReader reader;
    EXPECT_EQ(reader.Open(folder.File("in.avi")), kAviNotAvi);
    EXPECT_EQ(reader.Refusal(), "");
}

}  // namespace
