#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "qtml/codecs/pcm/Resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct RateCase {
    uint32_t input;
    uint32_t output;
};

class PcmResampler : public ::testing::TestWithParam<RateCase> {};

std::vector<float> Sine(uint32_t rate, size_t count, double hz)
{
    std::vector<float> samples(count);
    for (size_t i = 0; i < count; ++i)
        samples[i] = static_cast<float>(10000.0 * std::sin(2 * kPi * hz * double(i) / rate));
    return samples;
}

std::vector<float> Resample(const RateCase& rates, const std::vector<float>& input, size_t chunk)
{
    CResampler resampler;
    EXPECT_TRUE(resampler.Configure(rates.input, rates.output));
    std::vector<float> output;
    for (size_t done = 0; done < input.size(); done += chunk)
        resampler.Push(input.data() + done, std::min(chunk, input.size() - done), output);
    resampler.Finish(output);
    return output;
}

}  // namespace

TEST_P(PcmResampler, KeepsTimeAndLevelAndRejectsWhatTheOutputCannotHold)
{
    const RateCase rates = GetParam();
    const size_t count = rates.input / 2 + 17;
    const double hz = 0.2 * std::min(rates.input, rates.output);
    const std::vector<float> output = Resample(rates, Sine(rates.input, count, hz), 999);
    EXPECT_EQ(output.size(), (uint64_t{count} * rates.output + rates.input - 1) / rates.input);

    // In step with the same sine sampled at the output rate: no delay, no loss of level.
    const std::vector<float> expected = Sine(rates.output, output.size(), hz);
    double signal = 0.0;
    double noise = 0.0;
    for (size_t i = output.size() / 8; i < output.size() * 7 / 8; ++i) {
        signal += double{expected[i]} * expected[i];
        noise += (double{output[i]} - expected[i]) * (double{output[i]} - expected[i]);
    }
    EXPECT_GT(10 * std::log10(signal / noise), 80.0);

    // Streaming in pieces gives what one piece gives.
    EXPECT_EQ(Resample(rates, Sine(rates.input, count, hz), count), output);

    if (rates.output < rates.input) {
        const double above = 0.55 * rates.output;  // would fold back to 0.45 of the output rate
        const std::vector<float> folded = Resample(rates, Sine(rates.input, count, above), 4096);
        double energy = 0.0;
        for (size_t i = folded.size() / 8; i < folded.size() * 7 / 8; ++i)
            energy += double{folded[i]} * folded[i];
        EXPECT_LT(10 * std::log10(energy / signal), -75.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, PcmResampler,
                         ::testing::Values(RateCase{44100, 22050}, RateCase{22050, 44100}, RateCase{48000, 44100},
                                           RateCase{44100, 48000}, RateCase{8000, 48000}, RateCase{48000, 8000},
                                           RateCase{11025, 16000}, RateCase{44056, 32000},
                                           RateCase{44101, 8000}),
                         [](const ::testing::TestParamInfo<RateCase>& info) {
                             return std::to_string(info.param.input) + "to" + std::to_string(info.param.output);
                         });
