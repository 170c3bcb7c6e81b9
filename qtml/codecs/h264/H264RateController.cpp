#include "qtml/codecs/h264/H264RateController.h"

#include <algorithm>

namespace {

// The step sizes of quantisers 0 to 5 in 16ths; each six quantisers double them.
constexpr uint32_t kBaseSteps[6] = {10, 11, 13, 14, 16, 18};
// Key frames three quantisers finer than the predicted pictures around them, at 1 / 1.4
// of their step.
constexpr int kKeyFrameFinerBy = 3;
constexpr double kKeyStepRatio = 1.4;
constexpr int kLargestMove = 3;
// A picture's complexity before one has been coded, per macroblock: a busy key frame
// and a busy predicted picture.
constexpr double kKeyComplexityPerMacroblock = 1200.0 * 16;
constexpr double kPredictedComplexityPerMacroblock = 300.0 * 16;
// Until a predicted picture has been coded, the complexity of one against the key frame's.
constexpr double kKeyToPredicted = 4.0;
// The least of a second's budget any second is planned with, however far over it is.
constexpr double kLeastShareOfBudget = 0.25;
// Over by more than this share of a second's bits at the coarsest quantiser: repeat.
// Repeats cost more quality than a little overshoot: a tenth over on ten seconds.
constexpr double kRepeatBeyond = 0.8;

}  // namespace

uint32_t CH264RateController::StepSixteenths(int quantiser)
{
    return kBaseSteps[quantiser % 6] << (quantiser / 6);
}

int CH264RateController::QuantiserForStep(double step)
{
    int quantiser = 0;
    // Between two steps, the nearer by ratio: above their geometric mean, the coarser.
    while (quantiser < kCoarsestQuantiser &&
           step * step > static_cast<double>(StepSixteenths(quantiser)) * StepSixteenths(quantiser + 1))
        ++quantiser;
    return quantiser;
}

void CH264RateController::Open(uint32_t bitsPerSecond, double frameRate, int keyFrameInterval, int finestQuantiser,
                               int macroblocks)
{
    m_pictureBits = bitsPerSecond / frameRate;
    m_windowPictures = std::max(1.0, frameRate);
    m_keyFrameInterval = keyFrameInterval;
    m_finest = finestQuantiser;
    m_keyComplexity = kKeyComplexityPerMacroblock * macroblocks;
    m_predictedComplexity = kPredictedComplexityPerMacroblock * macroblocks;
    m_predictedSeen = false;
    m_lastPredicted = -1;
    m_spentBits = 0.0;
    m_pictures = 0;
    m_repeats = 0;
}

H264PicturePlan CH264RateController::Plan(bool keyFrame)
{
    const double over = m_spentBits - m_pictureBits * static_cast<double>(m_pictures);
    const double secondBits = m_pictureBits * m_windowPictures;
    const double budget = std::max(secondBits - over, secondBits * kLeastShareOfBudget);
    // The mean complexity of a picture, at the predicted pictures' step.
    const int interval = m_keyFrameInterval;
    const double perPicture =
        interval > 0 ? ((interval - 1) * m_predictedComplexity + kKeyStepRatio * m_keyComplexity) / interval : m_predictedComplexity;
    int predicted = QuantiserForStep(perPicture * m_windowPictures / budget);
    if (!keyFrame && m_predictedSeen)
        predicted = std::clamp(predicted, m_lastPredicted - kLargestMove, m_lastPredicted + kLargestMove);
    predicted = std::clamp(predicted, m_finest, kCoarsestQuantiser);
    m_planKey = keyFrame;
    m_plan.quantiser = keyFrame ? std::max(m_finest, predicted - kKeyFrameFinerBy) : predicted;
    m_plan.repeatLast = !keyFrame && m_pictures > 0 && predicted == kCoarsestQuantiser && over > secondBits * kRepeatBeyond;
    if (!keyFrame)
        m_lastPredicted = predicted;
    if (m_plan.repeatLast)
        ++m_repeats;
    return m_plan;
}

void CH264RateController::Replan(int quantiser, bool keyFrame)
{
    m_plan.quantiser = quantiser;
    m_planKey = keyFrame;
    m_plan.repeatLast = false;
}

void CH264RateController::Coded(uint64_t bits)
{
    m_spentBits += static_cast<double>(bits);
    ++m_pictures;
    if (m_plan.repeatLast || bits == 0)
        return;
    const double complexity = static_cast<double>(bits) * StepSixteenths(m_plan.quantiser);
    if (m_planKey) {
        m_keyComplexity = complexity;
        if (!m_predictedSeen)
            m_predictedComplexity = complexity / kKeyToPredicted;
    } else {
        m_predictedComplexity = m_predictedSeen ? (m_predictedComplexity + complexity) / 2 : complexity;
        m_predictedSeen = true;
    }
}
