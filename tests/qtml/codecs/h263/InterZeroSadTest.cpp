// The bound under which the coder skips the transform of a residual block: every block
// at it must quantise to nothing, whatever the shape of the residual, or the skip would
// drop coefficients that the full path codes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "qtml/codecs/h263/BlockCoding.h"
#include "qtml/codecs/h263/Dct.h"

namespace {

TEST(InterZeroSadTest, BlocksAtTheBoundQuantiseToNothing)
{
    std::mt19937 random(11);
    std::uniform_int_distribution<int> position(0, 63);
    std::bernoulli_distribution negative;
    for (int qp = 1; qp <= 31; ++qp) {
        const int32_t bound = InterZeroSad(qp);
        // The SAD spread over one to eight samples: the fewer, the larger each
        // coefficient can grow.
        for (int spread = 1; spread <= 8; ++spread) {
            for (int trial = 0; trial < 200; ++trial) {
                int16_t residual[64] = {};
                int32_t left = bound;
                for (int i = 0; i < spread && left > 0; ++i) {
                    int16_t& sample = residual[position(random)];
                    const int magnitude = std::min<int32_t>(i + 1 == spread ? left : bound / spread, 255 - std::abs(sample));
                    sample = static_cast<int16_t>(sample + (sample < 0 || (sample == 0 && negative(random)) ? -magnitude : magnitude));
                    left -= magnitude;
                }
                int32_t coefficients[64];
                int16_t levels[64];
                ForwardDct(residual, coefficients);
                ASSERT_FALSE(QuantiseInter(coefficients, qp, levels)) << "qp " << qp << " spread " << spread;
                // The coder's own path, in fixed point, from samples and prediction.
                uint8_t source[64];
                uint8_t predicted[64];
                for (int i = 0; i < 64; ++i) {
                    source[i] = static_cast<uint8_t>(std::max<int>(0, residual[i]));
                    predicted[i] = static_cast<uint8_t>(std::max<int>(0, -residual[i]));
                }
                ASSERT_FALSE(QuantiseInterBlock(source, 8, predicted, 8, qp, levels)) << "qp " << qp << " spread " << spread;
            }
        }
    }
}

} // namespace
