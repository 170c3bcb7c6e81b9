// The SSE2 sums of absolute differences against the plain sums, on noise and on blocks
// at the extremes of the sample range, where a 16-bit intermediate could saturate or a
// rounding could go the wrong way.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "qtml/codecs/h263/BlockSad.h"

namespace {

// Wider than the 17 columns a half-sample block reads, so a routine that steps by the block size
// instead of the stride compares the wrong rows.
constexpr int kStride = 40;

// Halves round up: 0 and 1 give (0 + 1 + 1) >> 1 = 1. The four-sample mean adds 2, so 0, 0, 0, 1
// gives 0 but 0, 0, 1, 1 gives 1. A half offset reads one more column or row than the block has.
int Predicted(const uint8_t* p, int stride, int halfX, int halfY)
{
    if (halfX != 0 && halfY != 0)
        return (p[0] + p[1] + p[stride] + p[stride + 1] + 2) >> 2;
    if (halfX != 0)
        return (p[0] + p[1] + 1) >> 1;
    if (halfY != 0)
        return (p[0] + p[stride] + 1) >> 1;
    return p[0];
}

// Both blocks share one stride. The largest 16x16 sum is 256 * 255 = 65280, past a signed 16-bit
// value, hence the 32-bit total.
int32_t PlainSad(const uint8_t* block, const uint8_t* reference, int stride, int size, int halfX, int halfY)
{
    int32_t sum = 0;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x)
            sum += std::abs(block[y * stride + x] - Predicted(reference + y * stride + x, stride, halfX, halfY));
    }
    return sum;
}

struct Samples {
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits.
    const char* name;
    int low, high; // the range the samples are drawn from
    bool endsOnly;  // only low and high themselves
};

class BlockSadTest : public ::testing::TestWithParam<Samples> {
protected:
    // The generator comes in by reference, so each call goes on with its sequence and block and
    // reference differ.
    void Fill(std::vector<uint8_t>& area, std::mt19937& random) const
    {
        std::uniform_int_distribution<int> value(GetParam().low, GetParam().high);
        // Twenty rows leave room for the ring: its centre is in row 1, and a half step down reads
        // 16 rows and one more, up to row 17.
        area.resize(kStride * 20);
        std::bernoulli_distribution end;
        for (uint8_t& sample : area) {
            const Samples& samples = GetParam();
            sample = static_cast<uint8_t>(samples.endsOnly ? (end(random) ? samples.high : samples.low) : value(random));
        }
    }
};

TEST_P(BlockSadTest, MatchesThePlainSums)
{
    std::mt19937 random(7);
    std::vector<uint8_t> block;
    std::vector<uint8_t> reference;
    for (int trial = 0; trial < 50; ++trial) {
        Fill(block, random);
        Fill(reference, random);
        // One byte in, so the reference does not start where its buffer does and the loads cannot
        // count on alignment.
        const uint8_t* ref = reference.data() + 1;
        for (int halfY = 0; halfY < 2; ++halfY) {
            for (int halfX = 0; halfX < 2; ++halfX) {
                SCOPED_TRACE(testing::Message() << "trial " << trial << " half " << halfX << "," << halfY);
                if (halfX == 0 && halfY == 0)
                    EXPECT_EQ(Sad16(block.data(), ref, kStride), PlainSad(block.data(), ref, kStride, 16, 0, 0));
                else
                    EXPECT_EQ(Sad16Half(block.data(), ref, kStride, halfX, halfY),
                              PlainSad(block.data(), ref, kStride, 16, halfX, halfY));
                EXPECT_EQ(Sad8Half(block.data(), ref, kStride, halfX, halfY),
                          PlainSad(block.data(), ref, kStride, 8, halfX, halfY));
            }
        }
        // Different strides: a picture's block against a packed prediction.
        int32_t plain = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                plain += std::abs(block[y * kStride + x] - reference[y * 8 + x]);
        }
        EXPECT_EQ(Sad8(block.data(), kStride, reference.data(), 8), plain);
        int32_t total = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                total += block[y * kStride + x];
        }
        // The mean of 256 samples, rounded to nearest: a total of 25728 is 100.5 a sample and
        // gives 101.
        const int mean = (total + 128) >> 8;
        int32_t activity = 0;
        for (int y = 0; y < 16; ++y) {
            for (int x = 0; x < 16; ++x)
                activity += std::abs(block[y * kStride + x] - mean);
        }
        EXPECT_EQ(Activity16(block.data(), kStride), activity);
        // The ring around a whole-sample position: each of the eight its own plain sum,
        // from the row and column before the position.
        const uint8_t* centre = reference.data() + kStride + 2;
        // Indexed (dy + 1) * 3 + dx + 1, so entry 4 is the centre. It is not compared here.
        int32_t ring[9];
        Sad16HalfRing(block.data(), centre, kStride, ring);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                if (dx == 0 && dy == 0)
                    continue;
                // A half step left or up is the half position of the sample before: dx = -1 starts
                // at centre - 1 with halfX set, while dx = 1 starts at the centre itself.
                const uint8_t* base = centre + (dy < 0 ? -kStride : 0) + (dx < 0 ? -1 : 0);
                EXPECT_EQ(ring[(dy + 1) * 3 + dx + 1], PlainSad(block.data(), base, kStride, 16, dx != 0, dy != 0))
                    << "trial " << trial << " offset " << dx << "," << dy;
            }
        }
        // The 8x8 ring adds to what it is given, the centre included.
        int32_t ring8[9];
        // A different start in each entry shows a sum that overwrites its entry or lands in
        // another: entry 5 must end at 5000 plus its own sum.
        for (int i = 0; i < 9; ++i)
            ring8[i] = 1000 * i;
        Sad8HalfRingAdd(block.data(), centre, kStride, ring8);
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const int i = (dy + 1) * 3 + dx + 1;
                const uint8_t* base = centre + (dy < 0 ? -kStride : 0) + (dx < 0 ? -1 : 0);
                EXPECT_EQ(ring8[i], 1000 * i + PlainSad(block.data(), base, kStride, 8, dx != 0, dy != 0))
                    << "trial " << trial << " offset " << dx << "," << dy;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ranges, BlockSadTest,
                         ::testing::Values(Samples{"Noise", 0, 255, false}, Samples{"Bright", 250, 255, false},
                                           Samples{"Dark", 0, 3, false}, Samples{"Extremes", 0, 255, true}),
                         [](const testing::TestParamInfo<Samples>& info) { return info.param.name; });

} // namespace
