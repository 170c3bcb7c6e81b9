// The INTRA coefficient table hands out the INTER table's codes again: the two sets are
// the same, each prefix-free with the escape; LMAX and RMAX agree with the codes; each
// event goes out by the table, an offset escape or the fixed-length escape, whichever
// comes first, and as many bits as the cost function says.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "qtml/codecs/mpeg4/Mpeg4Vlc.h"

namespace {

std::string BitsOf(VlcCode code)
{
    std::string bits;
    for (int i = code.length - 1; i >= 0; --i)
        bits += ((code.code >> i) & 1) != 0 ? '1' : '0';
    return bits;
}

std::vector<std::string> TableCodes(bool intra)
{
    std::vector<std::string> codes;
    for (int last = 0; last < 2; ++last) {
        for (int run = 0; run < 64; ++run) {
            for (int level = 1; level < 28; ++level) {
                VlcCode code = intra ? Mpeg4IntraTcoefCode(last, run, level) : TcoefCode(last, run, level);
                if (code.length != 0)
                    codes.push_back(BitsOf(code));
            }
        }
    }
    std::sort(codes.begin(), codes.end());
    return codes;
}

} // namespace

TEST(Mpeg4Vlc, IntraCodesAreTheInterCodesAndPrefixFree)
{
    const std::vector<std::string> intra = TableCodes(true);
    EXPECT_EQ(intra, TableCodes(false));
    std::vector<std::string> all = intra;
    all.push_back(BitsOf(kTcoefEscape));
    std::sort(all.begin(), all.end());
    for (size_t i = 0; i + 1 < all.size(); ++i)
        EXPECT_NE(all[i + 1].compare(0, all[i].size(), all[i]), 0) << all[i] << " is a prefix of " << all[i + 1];
}

TEST(Mpeg4Vlc, DcSizeCodesArePrefixFree)
{
    for (const VlcCode* table : {kMpeg4LumaDcSize, kMpeg4ChromaDcSize}) {
        std::vector<std::string> codes;
        for (int size = 0; size < 13; ++size)
            codes.push_back(BitsOf(table[size]));
        std::sort(codes.begin(), codes.end());
        for (size_t i = 0; i + 1 < codes.size(); ++i)
            EXPECT_NE(codes[i + 1].compare(0, codes[i].size(), codes[i]), 0) << codes[i] << " / " << codes[i + 1];
    }
}

TEST(Mpeg4Vlc, EventsTakeTheFirstCodingThatFits)
{
    struct Case {
        bool intra;
        int last, run, level;
        int bits; // as written: table code and sign, or an escape
    } cases[] = {
        {true, 0, 0, 1, 3},           // "10" s
        {true, 0, 0, 27, 13},         // the table's largest level at run 0
        {true, 0, 0, 28, 7 + 1 + 3},  // escape 1: 28 - 27 = 1, "10" s
        {true, 1, 20, 1, 13},         // the longest last run
        {true, 1, 21, 1, 7 + 2 + 5},  // escape 2: run 21 - (20 + 1) = 0, "0111" s
        {false, 0, 0, 12, 12},        // "0000 0100 000" s
        {false, 0, 0, 13, 7 + 1 + 3}, // escape 1 from the INTER table's LMAX of 12
        {false, 1, 41, 1, 7 + 2 + 5}, // escape 2: 41 - 41 = 0, "0111" s
        {false, 0, 0, 200, 30},       // fixed length
        {true, 1, 63, 2047, 30},
        {false, 0, 5, -2047, 30},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> out;
        CH263BitWriter writer(out);
        const int written = WriteMpeg4Event(writer, c.intra, c.last, c.run, c.level);
        EXPECT_EQ(written, c.bits) << c.intra << " " << c.last << " " << c.run << " " << c.level;
        EXPECT_EQ(writer.BitCount(), static_cast<uint64_t>(written));
        EXPECT_EQ(Mpeg4EventBits(c.intra, c.last, c.run, c.level), written);
    }
    EXPECT_EQ(Mpeg4MaxLevel(true, 0, 0), 27);
    EXPECT_EQ(Mpeg4MaxLevel(true, 1, 0), 8);
    EXPECT_EQ(Mpeg4MaxLevel(false, 0, 0), 12);
    EXPECT_EQ(Mpeg4MaxRun(true, 0, 1), 14);
    EXPECT_EQ(Mpeg4MaxRun(true, 1, 1), 20);
    EXPECT_EQ(Mpeg4MaxRun(false, 1, 1), 40);
    EXPECT_EQ(Mpeg4MaxRun(false, 0, 13), -1);
}
