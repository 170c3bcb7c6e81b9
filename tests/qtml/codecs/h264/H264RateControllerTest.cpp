// The quantisers the H.264 rate control plans, against a model encoder whose pictures
// take a complexity over the step (and no fewer bits than a floor): the stream keeps to
// the rate, key frames take finer quantisers than the pictures around them, and only a
// rate below the floor makes pictures repeat.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "qtml/codecs/h264/H264RateController.h"

namespace {

struct CModelRun {
    double bitsPerSecond = 0.0;
    uint32_t repeats = 0;
    int keyQuantiser = 0;        // of the last key frame
    int predictedQuantiser = 0;  // of the picture before it
};

// Pictures of `macroblocks` whose bits are complexity / step, at least `floorBits`; key
// frames four times as complex. A repeat costs a tenth of the floor. The first picture
// is coded again where the control asks, as the encoder does.
CModelRun RunModel(uint32_t rate, double frameRate, int keyFrameInterval, double complexity, double floorBits,
                   int pictures)
{
    CH264RateController control;
    control.Open(rate, frameRate, keyFrameInterval, 0, 99);
    CModelRun run;
    double bits = 0.0;
    int lastPredicted = 0;
    for (int n = 0; n < pictures; ++n) {
        const bool key = n == 0 || (keyFrameInterval > 0 && n % keyFrameInterval == 0);
        H264PicturePlan plan = control.Plan(key);
        EXPECT_GE(plan.quantiser, 0);
        EXPECT_LE(plan.quantiser, CH264RateController::kCoarsestQuantiser);
        EXPECT_FALSE(key && plan.repeatLast);
        // Predicted pictures keep off the quantisers past 42 that cost the library more.
        if (!key) {
            EXPECT_TRUE(plan.quantiser <= 42 || plan.quantiser == 45 || plan.quantiser == 48) << plan.quantiser;
        }
        const auto pictureBits = [&](int quantiser) {
            const double step = CH264RateController::StepSixteenths(quantiser) / 16.0;
            return plan.repeatLast ? floorBits / 10 : std::max(floorBits, (key ? 4 : 1) * complexity / step);
        };
        double picture = pictureBits(plan.quantiser);
        int again = 0;
        if (n == 0 && control.RecodeFirst(static_cast<uint64_t>(picture), again)) {
            EXPECT_GT(again, plan.quantiser);
            plan.quantiser = again;
            picture = pictureBits(again);
        }
        control.Coded(static_cast<uint64_t>(picture));
        bits += picture;
        if (key && n > 0) {
            run.keyQuantiser = plan.quantiser;
            run.predictedQuantiser = lastPredicted;
        }
        if (!key)
            lastPredicted = plan.quantiser;
    }
    run.bitsPerSecond = bits * frameRate / pictures;
    run.repeats = control.Repeats();
    return run;
}

}  // namespace

TEST(H264RateController, KeepsToTheRateAndRepeatsOnlyBelowWhatThePicturesNeed)
{
    struct Case {
        uint32_t rate;
        double frameRate;
        int keyFrameInterval;
        double complexity;  // bits at step 1
        double floorBits;
        bool repeats;
    };
    const Case cases[] = {
        {16000, 15, 15, 20000, 200, false},     {64000, 15, 0, 200000, 200, false},
        {384000, 25, 30, 400000, 500, false},   {4000000, 30, 30, 2000000, 2000, false},
        {128000, 25, 1, 100000, 500, false},    // every picture a key frame
        {16000, 15, 15, 20000, 2000, true},     // the floor alone is 30 kbit/s
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " bit/s, floor " + std::to_string(c.floorBits));
        const CModelRun run = RunModel(c.rate, c.frameRate, c.keyFrameInterval, c.complexity, c.floorBits, 600);
        EXPECT_NEAR(run.bitsPerSecond, c.rate, c.rate * 0.05);
        EXPECT_EQ(run.repeats > 0, c.repeats) << run.repeats;
        if (c.keyFrameInterval > 1) {
            EXPECT_LT(run.keyQuantiser, run.predictedQuantiser);
        }
    }
}
