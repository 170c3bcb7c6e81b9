#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "qtml/codecs/aac/BandTables.h"
#include "qtml/codecs/aac/BitWriter.h"
#include "qtml/codecs/aac/ElementCoder.h"
#include "qtml/codecs/aac/HuffmanTables.h"
#include "qtml/codecs/aac/Mdct.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// The two vectors run in parallel: index i is one symbol's code, right-aligned, and its length in
// bits.
struct CodeList {
    std::vector<uint32_t> codes;
    std::vector<int> lengths;
};

// Books are numbered from 1, and entry i keeps the table's own index, so a failure message points
// at the table entry.
CodeList SpectrumCodes(int book)
{
    const HuffmanCodebook& codebook = SpectrumCodebook(book);
    CodeList list;
    for (int i = 0; i < codebook.size; ++i) {
        list.codes.push_back(codebook.codes[i]);
        list.lengths.push_back(codebook.lengths[i]);
    }
    return list;
}

CodeList ScalefactorCodes()
{
    CodeList list;
    // Both ends are included, so list index i stands for the difference i -
    // kScalefactorDifferenceLimit.
    for (int d = -kScalefactorDifferenceLimit; d <= kScalefactorDifferenceLimit; ++d) {
        list.codes.push_back(ScalefactorCode(d));
        list.lengths.push_back(ScalefactorCodeLength(d));
    }
    return list;
}

// A mistyped code shows as a broken prefix property or an incomplete code tree.
void ExpectCompletePrefixCode(const CodeList& list)
{
    // A code of n bits takes 2^-n of the code tree. Lengths 1, 2 and 2 give 0.5 + 0.25 + 0.25 = 1,
    // a full tree.
    double kraft = 0.0;
    for (size_t i = 0; i < list.codes.size(); ++i) {
        // A failed ASSERT leaves only this function; the calling test goes on to its next table.
        ASSERT_GT(list.lengths[i], 0);
        ASSERT_EQ(list.codes[i] >> list.lengths[i], 0u) << "code " << i << " wider than its length";
        kraft += std::ldexp(1.0, -list.lengths[i]);
        for (size_t j = 0; j < list.codes.size(); ++j) {
            // A shorter code j is skipped here because the pair is compared when j takes the outer
            // turn. Equal lengths shift by 0, so duplicate codes are caught too.
            if (i == j || list.lengths[j] < list.lengths[i])
                continue;
            // Cuts code j down to the length of code i: 101 shifted right by one is 10, so a code
            // 10 would be its prefix.
            EXPECT_NE(list.codes[j] >> (list.lengths[j] - list.lengths[i]), list.codes[i])
                << "code " << i << " is a prefix of code " << j;
        }
    }
    // The prefix test alone would pass a table with unused bit patterns; these leave the sum below
    // 1. Powers of two add without rounding here.
    EXPECT_DOUBLE_EQ(kraft, 1.0);
}

}  // namespace

TEST(AacCodebooks, AreCompletePrefixCodesOfTheRightSize)
{
    const int sizes[] = {81, 81, 81, 81, 81, 81, 64, 64, 169, 169, 289};
    for (int book = 1; book <= kSpectrumCodebooks; ++book) {
        SCOPED_TRACE("book " + std::to_string(book));
        const HuffmanCodebook& codebook = SpectrumCodebook(book);
        EXPECT_EQ(codebook.size, sizes[book - 1]);
        // Each of the dimension values in a codeword takes modulo states, so the size must be
        // their power: two values of 17 states give 289.
        int positions = 1;
        for (int n = 0; n < codebook.dimension; ++n)
            positions *= codebook.modulo;
        EXPECT_EQ(positions, codebook.size);
        ExpectCompletePrefixCode(SpectrumCodes(book));
    }
    SCOPED_TRACE("scalefactors");
    ExpectCompletePrefixCode(ScalefactorCodes());
}

TEST(AacBands, CoverTheFrameInIncreasingMultiplesOfFour)
{
    const uint32_t rates[] = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};
    const int counts[] = {40, 43, 43, 43, 47, 47, 51, 49, 49};
    for (size_t i = 0; i < sizeof rates / sizeof rates[0]; ++i) {
        SCOPED_TRACE(rates[i]);
        ASSERT_TRUE(IsSupportedSampleRate(rates[i]));
        // The index falls as the rate rises: 8000 Hz gives 11 and 48000 Hz, at i = 8, gives 3.
        EXPECT_EQ(SamplingFrequencyIndex(rates[i]), int(i == 0 ? 11 : 11 - i));
        const BandLayout layout = LongWindowBands(rates[i]);
        EXPECT_EQ(layout.count, counts[i]);
        EXPECT_EQ(layout.offsets[0], 0);
        // There is one more offset than there are bands, and the last one closes the final band at
        // the end of the frame.
        EXPECT_EQ(layout.offsets[layout.count], kFrameLength);
        for (int band = 0; band < layout.count; ++band) {
            EXPECT_GT(layout.offsets[band + 1], layout.offsets[band]);
            EXPECT_EQ(layout.offsets[band] % 4, 0);
        }
    }
    EXPECT_FALSE(IsSupportedSampleRate(44000));
    // Rates outside the table go to its nearest end, as the two checks after this one show.
    EXPECT_EQ(NearestSupportedSampleRate(44000), 44100u);
    EXPECT_EQ(NearestSupportedSampleRate(96000), 48000u);
    EXPECT_EQ(NearestSupportedSampleRate(7000), 8000u);
}

TEST(AacMdct, MatchesTheDefinitionAndOverlapAddsBackToTheInput)
{
    std::mt19937 random(7);
    std::uniform_real_distribution<float> uniform(-32768.0f, 32767.0f);
    // Three blocks of 1024 make two frames of 2048 samples that share the middle block, the only
    // one that can be rebuilt.
    std::vector<float> input(3 * 1024);
    for (float& sample : input)
        sample = uniform(random);
    CMdct mdct;
    std::vector<float> first(1024);
    std::vector<float> second(1024);
    mdct.Forward(input.data(), first.data());
    mdct.Forward(input.data() + 1024, second.data());

    // The squares of this window at n and n + 1024 add up to 1, so windowing before and after the
    // transform leaves the level unchanged once the halves are added.
    auto window = [](int n) { return std::sin(kPi * (n + 0.5) / 2048); };
    double worst = 0.0;
    for (int k = 0; k < 1024; k += 37) {
        double expected = 0.0;
        for (int n = 0; n < 2048; ++n)
            expected += 2.0 * input[n] * window(n) * std::cos(kPi / 1024 * (n + 0.5 + 512) * (k + 0.5));
        // Scaled by the 2048 terms and by full scale, so the limit of 1e-6 allows an absolute
        // error of about 67 in a coefficient.
        worst = std::max(worst, std::fabs(expected - first[k]) / 2048 / 32768);
    }
    EXPECT_LT(worst, 1e-6);

    // The decoder's inverse (2/N, the same window) of both frames, overlap-added,
    // reproduces the samples they share.
    auto inverse = [&](const std::vector<float>& spectrum, int n) {
        double sum = 0.0;
        for (int k = 0; k < 1024; ++k)
            sum += spectrum[k] * std::cos(kPi / 1024 * (n + 0.5 + 512) * (k + 0.5));
        // The forward factor of 2 and this 2/2048 cancel the gain of the sum over 1024 cosines.
        return sum * 2.0 / 2048 * window(n);
    };
    double error = 0.0;
    for (int n = 0; n < 1024; n += 13) {
        // Neither half gives the input by itself: each carries a time-reversed alias, and the two
        // aliases have opposite signs and cancel in the sum.
        const double rebuilt = inverse(first, n + 1024) + inverse(second, n);
        error = std::max(error, std::fabs(rebuilt - input[1024 + n]));
    }
    EXPECT_LT(error, 0.05);
}

TEST(AacElementCoder, WritesExactlyTheBitsItCounts)
{
    // The rate control trusts the count: spectra from silence to full scale, sparse and
    // dense, one and two channels, across the whole range of levels.
    std::mt19937 random(11);
    std::normal_distribution<float> gauss;
    for (int channels = 1; channels <= 2; ++channels) {
        for (uint32_t rate : {8000u, 22050u, 48000u}) {
            CElementCoder coder;
            ASSERT_TRUE(coder.Configure(rate, channels, rate / 2));
            for (int frame = 0; frame < 12; ++frame) {
                std::vector<float> spectra[2] = {std::vector<float>(1024), std::vector<float>(1024)};
                // Frame 0 is silent; the others run from 10 to 1000000 and wrap, so frame 5 is the
                // loudest and frame 6 drops back to 10.
                const float scale = frame == 0 ? 0.0f : std::pow(10.0f, float(frame % 6)) * 10.0f;
                for (int c = 0; c < channels; ++c) {
                    for (int k = 0; k < 1024; ++k) {
                        // Odd frames keep only every 17th coefficient, which leaves long runs of
                        // zeros.
                        const bool sparse = frame % 2 == 1 && k % 17 != 0;
                        spectra[c][k] = sparse ? 0.0f : scale * gauss(random) * 1024.0f / (k + 8);
                    }
                }
                // Gives a pair coder two identical channels in every third frame.
                if (frame % 3 == 0)
                    spectra[1] = spectra[0];
                const float* inputs[2] = {spectra[0].data(), spectra[1].data()};
                coder.Analyse(inputs);
                // Steps of 0.125 are exact in binary, so nine levels are tried and the last is
                // exactly the coarsest.
                for (double share = 0.0; share <= 1.0; share += 0.125) {
                    const double level = coder.FinestLevel() + share * (coder.CoarsestLevel() - coder.FinestLevel());
                    const int counted = coder.Evaluate(level);
                    CBitWriter writer;
                    // Write takes no level: it relies on the Evaluate call just before it, so the
                    // two must stay paired. The fresh writer makes the bit count that of this
                    // element alone.
                    coder.Write(writer);
                    EXPECT_EQ(int(writer.BitCount()), counted)
                        << channels << " channels, " << rate << " Hz, frame " << frame << ", level " << level;
                }
            }
        }
    }
}
