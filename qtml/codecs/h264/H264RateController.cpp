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
// Past quantiser 42 the library's pictures come out smaller only where the chrominance
// quantiser steps, at 45 and 48; in between, and past 48, they take more bits for less
// quality, its mode decision turning to intra blocks (testsrc2 and mandelbrot at CIF,
// testsrc2 at QCIF). Plans go to the nearest of those instead, 48 the coarsest.
constexpr int kEveryQuantiserUpTo = 42;
constexpr int kQuantiserStepAbove = 3;
constexpr int kCoarsestUseful = 48;
// A first key frame whose own complexity asks for a quantiser coarser than this by more
// is coded again.
constexpr int kRecodeBeyond = 2;
// A picture's complexity before one has been coded, per macroblock: a busy key frame
// and a busy predicted picture.
constexpr double kKeyComplexityPerMacroblock = 1200.0 * 16;
constexpr double kPredictedComplexityPerMacroblock = 300.0 * 16;
// Until a predicted picture has been coded, the complexity of one against the key
// frame's: at a coarse step it is close to the key frame's (testsrc2 at 64 kbit/s: 1.3),
// and a first picture planned too fine overshoots a short clip.
constexpr double kKeyToPredicted = 2.0;
// The least of a second's budget any second is planned with, however far over it is.
constexpr double kLeastShareOfBudget = 0.25;
// Where a picture at the coarsest quantiser is expected to leave the stream over by more
// than this share of the bits budgeted so far (and at most this many seconds' bits), it
// repeats the last instead. A share keeps short clips to their rate too; the cap brings
// long ones back to it.
constexpr double kRepeatBeyondShare = 0.05;
constexpr double kRepeatBeyondSeconds = 0.8;

}  // namespace

int CH264RateController::Useful(int quantiser)
{
    if (quantiser <= kEveryQuantiserUpTo)
        return quantiser;
    const int above = quantiser - kEveryQuantiserUpTo + kQuantiserStepAbove / 2;
    return kEveryQuantiserUpTo + above / kQuantiserStepAbove * kQuantiserStepAbove;
}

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
    m_keyExcess = 0.0;
    m_sinceKey = 0;
}

H264PicturePlan CH264RateController::Plan(bool keyFrame)
{
    const double budgeted = m_pictureBits * static_cast<double>(m_pictures);
    const double over = m_spentBits - budgeted;
    const double secondBits = m_pictureBits * m_windowPictures;
    const double budget = std::max(secondBits - over, secondBits * kLeastShareOfBudget);
    // The mean complexity of a picture, at the predicted pictures' step.
    const int interval = m_keyFrameInterval;
    const double perPicture =
        interval > 0 ? ((interval - 1) * m_predictedComplexity + kKeyStepRatio * m_keyComplexity) / interval : m_predictedComplexity;
    int wanted = QuantiserForStep(perPicture * m_windowPictures / budget);
    if (!keyFrame && m_predictedSeen)
        wanted = std::clamp(wanted, m_lastPredicted - kLargestMove, m_lastPredicted + kLargestMove);
    const int predicted = std::max(m_finest, Useful(std::min(wanted, kCoarsestUseful)));
    const double allowance = std::min(budgeted * kRepeatBeyondShare, secondBits * kRepeatBeyondSeconds);
    const double coarsestBits = m_predictedComplexity / StepSixteenths(predicted);
    // What the last key frame took over a picture's share is paid back across its
    // interval, or the second after it where that is shorter (a short clip may end
    // before the interval does): that alone is no reason to repeat.
    double unpaid = 0.0;
    const double payback = interval > 0 ? std::min(static_cast<double>(interval), m_windowPictures) : m_windowPictures;
    if (static_cast<double>(m_sinceKey) < payback)
        unpaid = m_keyExcess * (payback - static_cast<double>(m_sinceKey)) / payback;
    const bool starved = m_pictures > 0 && predicted >= kCoarsestUseful && over - unpaid + coarsestBits > allowance;
    m_planKey = keyFrame;
    m_plan.repeatLast = !keyFrame && starved;
    // A key frame cannot repeat: where the pictures around it would, it goes as coarse
    // as the budget asks (intra blocks alone take fewer bits at every coarser step).
    const int keyBase = starved ? std::max(predicted, std::min(wanted, kCoarsestQuantiser)) : predicted;
    if (keyFrame)
        m_plan.quantiser = std::max(m_finest, keyBase - kKeyFrameFinerBy);
    else
        m_plan.quantiser = predicted;
    if (!keyFrame)
        m_lastPredicted = predicted;
    return m_plan;
}

bool CH264RateController::RecodeFirst(uint64_t bits, int& quantiser)
{
    if (m_pictures != 0 || !m_planKey)
        return false;
    const H264PicturePlan coded = m_plan;
    m_keyComplexity = static_cast<double>(bits) * StepSixteenths(coded.quantiser);
    m_predictedComplexity = m_keyComplexity / kKeyToPredicted;
    const H264PicturePlan again = Plan(true);
    if (again.quantiser > coded.quantiser + kRecodeBeyond) {
        quantiser = again.quantiser;
        return true;
    }
    m_plan = coded;
    return false;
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
    if (m_plan.repeatLast)
        ++m_repeats;
    if (m_planKey) {
        m_keyExcess = std::max(0.0, static_cast<double>(bits) - m_pictureBits);
        m_sinceKey = 1;
    } else {
        ++m_sinceKey;
    }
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
