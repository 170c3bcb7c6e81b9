// The rates --max-size chooses, against a model of an export whose codecs miss the rate
// they are given by a factor of their own and whose container takes more than the
// estimate: the passes must end within the size and fill 90 % of it, or give up.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>

#include "tools/qt3gp-export/SizeBudget.h"

namespace {

SizedStream Video(double fps, long highest = 128000)
{
    SizedStream video;
    video.present = true;
    video.samplesPerSecond = fps;
    video.keyFramesPerSecond = fps / 30;
    video.lowest = 8000;
    video.highest = highest;
    return video;
}

SizedStream Aac(double rate, long highest)
{
    SizedStream audio;
    audio.present = true;
    audio.samplesPerSecond = rate / 1024;
    audio.lowest = 8000;
    audio.highest = highest;
    return audio;
}

SizedStream AmrNb()
{
    SizedStream audio;
    audio.present = true;
    audio.samplesPerSecond = 50;
    audio.lowest = 4750;
    audio.highest = 12200;
    return audio;
}

// A codec that writes factor times the rate it is given, but never below floor bits a
// second, nor above most (0: no bound), where the source is coded as well as it can be.
struct CModelCodec {
    double factor;
    double floor;
    double most;
    uint64_t Bytes(long rate, double seconds) const
    {
        double bits = std::max(rate * factor, floor);
        if (most > 0)
            bits = std::min(bits, most);
        return rate == 0 ? 0 : static_cast<uint64_t>(bits * seconds / 8);
    }
};

struct CBudgetCase {
    const char* name;
    uint64_t maxBytes;
    double seconds;
    SizedStream video;
    SizedStream audio;
    CModelCodec videoCodec;
    CModelCodec audioCodec;
    double overheadBytesPerSecond;  // what the container really takes besides the media
    CSizeBudget::EVerdict last;
    bool filled;  // ends at 90 % of the size or more
    int passes;
};

void PrintTo(const CBudgetCase& c, std::ostream* out)
{
    *out << c.name;
}

class SizeBudgetCases : public testing::TestWithParam<CBudgetCase> {};

}  // namespace

TEST_P(SizeBudgetCases, PassesEndWithinTheSize)
{
    const CBudgetCase& c = GetParam();
    CSizeBudget budget(c.maxBytes, c.seconds, c.video, c.audio, 300);
    ASSERT_TRUE(budget.Fits());
    CSizeBudget::EVerdict verdict = CSizeBudget::kAgain;
    uint64_t file = 0;
    int passes = 0;
    while (verdict == CSizeBudget::kAgain && passes < 3) {
        EXPECT_GE(budget.VideoRate(), c.video.present ? c.video.lowest : 0);
        EXPECT_LE(budget.VideoRate(), c.video.present ? c.video.highest : 0);
        EXPECT_GE(budget.AudioRate(), c.audio.present ? c.audio.lowest : 0);
        EXPECT_LE(budget.AudioRate(), c.audio.present ? c.audio.highest : 0);
        const uint64_t video = c.videoCodec.Bytes(budget.VideoRate(), c.seconds);
        const uint64_t audio = c.audioCodec.Bytes(budget.AudioRate(), c.seconds);
        file = video + audio + static_cast<uint64_t>(2000 + c.overheadBytesPerSecond * c.seconds);
        verdict = budget.Judge(file, video, audio);
        ++passes;
    }
    EXPECT_EQ(verdict, c.last);
    EXPECT_EQ(passes, c.passes);
    ASSERT_EQ(budget.Passes().size(), static_cast<size_t>(passes));
    EXPECT_EQ(budget.Passes().back().file, file);
    if (c.last == CSizeBudget::kKeep) {
        EXPECT_LE(file, c.maxBytes);
        EXPECT_EQ(file >= CSizeBudget::kLeastFilled * c.maxBytes, c.filled) << file << " of " << c.maxBytes;
    } else {
        EXPECT_GT(file, c.maxBytes);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rows, SizeBudgetCases,
    testing::Values(
        CBudgetCase{"OneMinuteIn300kOnTheRate", 300 * 1024, 60, Video(15), Aac(48000, 64000), {1.0, 0, 0}, {1.0, 0, 0}, 300,
                    CSizeBudget::kKeep, true, 1},
        CBudgetCase{"VideoOverByAFifthTakesASecondPass", 300 * 1024, 60, Video(15), AmrNb(), {1.2, 0, 0}, {0.92, 0, 0}, 300,
                    CSizeBudget::kKeep, true, 2},
        // What a simple picture needs at the best quality: raising the rate adds nothing.
        CBudgetCase{"VideoThatSpendsLessIsKept", 600 * 1024, 60, Video(15), Aac(44100, 64000), {1.0, 0, 30000},
                    {1.0, 0, 0}, 300, CSizeBudget::kKeep, false, 1},
        CBudgetCase{"TablesTwiceTheEstimate", 1024 * 1024, 180, Video(30), Aac(48000, 64000), {1.0, 0, 0}, {1.0, 0, 0}, 1400,
                    CSizeBudget::kKeep, true, 2},
        CBudgetCase{"VideoOnlyIn3Point5M", 3584 * 1024, 600, Video(25, 768000), SizedStream{}, {1.1, 0, 0}, {1.0, 0, 0},
                    150, CSizeBudget::kKeep, true, 2},
        CBudgetCase{"AudioOnlyOverTheEstimate", 300 * 1024, 120, SizedStream{}, Aac(22050, 32000), {1.0, 0, 0},
                    {1.05, 0, 0}, 250, CSizeBudget::kKeep, true, 2},
        // Short: at the highest rates the file is small, and that is the file.
        CBudgetCase{"ShortSourceStaysAtTheHighestRates", 3584 * 1024, 8, Video(15), Aac(48000, 64000), {1.0, 0, 0},
                    {1.0, 0, 0}, 300, CSizeBudget::kKeep, false, 1},
        // A codec that writes 40 kbit/s whatever it is given: the second pass shows it.
        CBudgetCase{"VideoAtItsCodecsLeastCannotFit", 300 * 1024, 60, Video(25), AmrNb(), {1.0, 40000, 0}, {1.0, 0, 0}, 300,
                    CSizeBudget::kCannotFit, false, 2}),
    [](const testing::TestParamInfo<CBudgetCase>& info) { return std::string(info.param.name); });

// The longest length that fits at the lowest rates is where Fits turns false.
TEST(SizeBudget, SaysTheLongestLengthThatFits)
{
    const struct {
        uint64_t maxBytes;
        SizedStream video, audio;
    } cases[] = {{300 * 1024, Video(15), AmrNb()}, {600 * 1024, Video(30), Aac(48000, 64000)},
                 {100 * 1024, SizedStream{}, AmrNb()}};
    for (const auto& c : cases) {
        const double longest = CSizeBudget(c.maxBytes, 1, c.video, c.audio, 500).LongestFitting();
        ASSERT_GT(longest, 1.0);
        SCOPED_TRACE(std::to_string(c.maxBytes) + " bytes, " + std::to_string(longest) + " s");
        EXPECT_TRUE(CSizeBudget(c.maxBytes, longest * 0.99, c.video, c.audio, 500).Fits());
        EXPECT_FALSE(CSizeBudget(c.maxBytes, longest * 1.01, c.video, c.audio, 500).Fits());
        // At the lowest rates for that long, the media and the tables come to the size.
        const double media = (c.video.present ? c.video.lowest : 0) + (c.audio.present ? c.audio.lowest : 0);
        EXPECT_LT(media * longest / 8, static_cast<double>(c.maxBytes));
    }
    EXPECT_FALSE(CSizeBudget(1000, 1, Video(15), AmrNb(), 0).Fits()) << "the headers alone take that";
}
