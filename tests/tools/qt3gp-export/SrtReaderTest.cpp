// The SubRip reader on small files: what it takes, and what it refuses with the line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/qt3gp-export/SrtReader.h"

namespace {

struct Row {
    const char* name;
    std::string file;
    std::vector<SubtitleCue> cues;  // empty: refused
    unsigned refusedLine;
    const char* refusal;
};

void PrintTo(const Row& row, std::ostream* out)
{
    *out << row.name;
}

const std::string kTwo = "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n";

const Row kRows[] = {
    {"TwoCues", kTwo, {{1000, 2500, "Hello"}, {3000, 4000, "World"}}, 0, ""},
    {"ByteOrderMark", "\xEF\xBB\xBF" + kTwo, {{1000, 2500, "Hello"}, {3000, 4000, "World"}}, 0, ""},
    {"CarriageReturns", "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\nTwo\r\n\r\n", {{1000, 2000, "One\nTwo"}}, 0, ""},
    {"NoBlankLineAtTheEnd", "1\n00:00:01,000 --> 00:00:02,000\nLast", {{1000, 2000, "Last"}}, 0, ""},
    {"NoCueNumbers", "00:00:01,000 --> 00:00:02,000\nA\n\n00:00:03,000 --> 00:00:04,000\nB\n",
     {{1000, 2000, "A"}, {3000, 4000, "B"}}, 0, ""},
    {"ManyBlankLinesAndSpaces", "\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n \t\n\n", {{1000, 2000, "A"}}, 0, ""},
    {"FullStopsAndPositions", "1\n00:00:01.000 --> 00:00:02.000 X1:10 X2:20\nA\n", {{1000, 2000, "A"}}, 0, ""},
    {"LongHours", "1\n1000:00:00,001 --> 1000:00:00,002\nA\n", {{3600000001u, 3600000002u, "A"}}, 0, ""},
    {"NumberAsText", "1\n00:00:01,000 --> 00:00:02,000\n42\n", {{1000, 2000, "42"}}, 0, ""},
    {"NonAsciiText", "1\n00:00:01,000 --> 00:00:02,000\n\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80\n",
     {{1000, 2000, "\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E \xF0\x9F\x98\x80"}}, 0, ""},
    // Out of order: put in the order of their starts.
    {"OutOfOrder", "2\n00:00:03,000 --> 00:00:04,000\nB\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n",
     {{1000, 2000, "A"}, {3000, 4000, "B"}}, 0, ""},
    // Overlapping: the earlier ends where the later begins.
    {"Overlapping", "1\n00:00:01,000 --> 00:00:05,000\nA\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
     {{1000, 3000, "A"}, {3000, 4000, "B"}}, 0, ""},
    {"SameStart", "1\n00:00:01,000 --> 00:00:05,000\nA\n\n2\n00:00:01,000 --> 00:00:02,000\nB\n",
     {{1000, 2000, "B"}}, 0, ""},
    // No text, or no time: a gap, and it cuts no other cue short.
    {"CueWithoutText", "1\n00:00:01,000 --> 00:00:05,000\nA\n\n2\n00:00:02,000 --> 00:00:03,000\n\n",
     {{1000, 5000, "A"}}, 0, ""},
    {"CueWithoutTime", "1\n00:00:01,000 --> 00:00:01,000\nA\n\n2\n00:00:02,000 --> 00:00:03,000\nB\n",
     {{2000, 3000, "B"}}, 0, ""},

    {"EmptyFile", "", {}, 0, "no cue"},
    {"OnlyByteOrderMarkAndBlankLines", "\xEF\xBB\xBF\r\n\r\n", {}, 0, "no cue"},
    {"OnlyCuesWithoutText", "1\n00:00:01,000 --> 00:00:02,000\n\n", {}, 0, "no cue"},
    {"NotSubtitles", "WEBVTT\n\n00:01.000 --> 00:02.000\nA\n", {}, 1, "expected a cue"},
    {"NumberWithoutTimes", "1\nHello\n", {}, 1, "expected a cue"},
    {"MinutesOutOfRange", "1\n00:61:00,000 --> 00:62:00,000\nA\n", {}, 2, "times do not read"},
    {"SecondsOutOfRange", "1\n00:00:60,000 --> 00:00:61,000\nA\n", {}, 2, "times do not read"},
    {"TwoDigitMilliseconds", "1\n00:00:01,00 --> 00:00:02,000\nA\n", {}, 2, "times do not read"},
    {"NoArrow", "1\n00:00:01,000 -> 00:00:02,000\nA\n", {}, 1, "expected a cue"},
    {"GarbageAfterTime", "1\n00:00:01,000 --> 00:00:02,000x\nA\n", {}, 2, "times do not read"},
    {"PastTheLongestTime", "1\n1193:02:47,296 --> 1193:02:47,297\nA\n", {}, 2, "times do not read"},
    {"EndBeforeStart", "1\n00:00:02,000 --> 00:00:01,000\nA\n", {}, 2, "ends before it starts"},
    {"MissingBlankLineBetweenCues", "1\n00:00:01,000 --> 00:00:02,000\nA\n2\n00:00:03,000 --> 00:00:04,000\nB\n", {}, 5,
     "blank line"},
    {"Latin1Byte", kTwo + "\n3\n00:00:05,000 --> 00:00:06,000\nCaf\xE9\n", {}, 11, "not UTF-8"},
    {"OverlongSlash", "1\n00:00:01,000 --> 00:00:02,000\n\xC0\xAF\n", {}, 3, "not UTF-8"},
    {"Surrogate", "1\n00:00:01,000 --> 00:00:02,000\n\xED\xA0\x80\n", {}, 3, "not UTF-8"},
    {"CutSequence", "1\n00:00:01,000 --> 00:00:02,000\n\xE6\x97\n", {}, 3, "not UTF-8"},
    {"TextTooLong", "1\n00:00:01,000 --> 00:00:02,000\n" + std::string(65536, 'x') + "\n", {}, 2, "65535"},
};

class SrtReaderTest : public ::testing::TestWithParam<Row> {};

TEST_P(SrtReaderTest, ReadsOrRefusesWithTheLine)
{
    const Row& row = GetParam();
    CSrtReader reader;
    const bool read = reader.Read(reinterpret_cast<const uint8_t*>(row.file.data()), row.file.size());
    ASSERT_EQ(read, !row.cues.empty()) << reader.Refusal();
    if (!read) {
        EXPECT_EQ(reader.RefusedLine(), row.refusedLine);
        EXPECT_NE(reader.Refusal().find(row.refusal), std::string::npos) << reader.Refusal();
        EXPECT_TRUE(reader.Cues().empty());
        return;
    }
    ASSERT_EQ(reader.Cues().size(), row.cues.size());
    for (size_t i = 0; i < row.cues.size(); ++i) {
        EXPECT_EQ(reader.Cues()[i].start, row.cues[i].start) << i;
        EXPECT_EQ(reader.Cues()[i].end, row.cues[i].end) << i;
        EXPECT_EQ(reader.Cues()[i].text, row.cues[i].text) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, SrtReaderTest, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) { return std::string(info.param.name); });

}  // namespace
