#include "qtml/codecs/h263/RateController.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// First guesses of k before a picture of the type has been coded.
constexpr double kInitialIntraK = 0.6;
constexpr double kInitialInterK = 0.25;
// Without periodic key frames the first INTRA picture is paid back over this long.
constexpr double kPaybackSeconds = 2.0;
// INTRA pictures are predicted from by the P pictures after them: they get this
// fraction of the P pictures' quantiser.
constexpr double kIntraQpFactor = 0.8;
// Inside a picture the quantiser moves only when the bits stray from the plan by more
// than this share of the picture's budget: a steady quantiser serves quality best.
constexpr double kMacroblockMargin = 0.2;

int ClampQp(int qp)
{
    return std::max(CRateController::kMinQp, std::min(CRateController::kMaxQp, qp));
}

} // namespace

bool CRateController::Open(uint32_t bitRate, double frameRate, int keyFrameInterval, int macroblocks, int fixedQp)
{
    m_bitRate = bitRate;
    m_frameRate = frameRate;
    m_bitsPerFrame = bitRate / frameRate;
    m_interval = keyFrameInterval > 0 ? keyFrameInterval
                                      : std::max(1, static_cast<int>(std::lround(kPaybackSeconds * frameRate)));
    m_fixedQp = ClampQp(fixedQp);
    m_macroblocks = macroblocks;
    m_models[0] = Model{kInitialInterK, 0.0, 0.0, m_fixedQp, false};
    m_models[1] = Model{kInitialIntraK, 0.0, 0.0, m_fixedQp, false};
    m_intraRatio = 4.0;
    m_sinceIntra = 0;
    m_overspent = 0.0;
    m_plan.reset(new (std::nothrow) double[macroblocks]);
    m_lastBits[0].reset(new (std::nothrow) uint32_t[macroblocks]);
    m_lastBits[1].reset(new (std::nothrow) uint32_t[macroblocks]);
    return m_plan && m_lastBits[0] && m_lastBits[1];
}

int CRateController::IntraQp(int interQp)
{
    return ClampQp(static_cast<int>(std::lround(kIntraQpFactor * interQp)));
}

double CRateController::ShareOfIntra() const
{
    const Model& inter = m_models[0];
    const Model& intra = m_models[1];
    if (!inter.learnt || !intra.learnt)
        return m_intraRatio;
    double intraBits = intra.k * intra.complexity / IntraQp(inter.qp) + intra.otherBits;
    double interBits = inter.k * inter.complexity / inter.qp + inter.otherBits;
    if (interBits <= 0.0)
        return m_intraRatio;
    return std::max(1.0, std::min(15.0, intraBits / interBits));
}

double CRateController::Excess() const
{
    const double n = m_interval;
    const double interShare = m_bitsPerFrame * n / (m_intraRatio + n - 1.0);
    const double intraShare = m_intraRatio * interShare;
    // The INTRA picture's extra bits are planned to be paid back over the interval.
    double expected = std::max(0.0, (intraShare - m_bitsPerFrame) - (m_sinceIntra - 1) * (m_bitsPerFrame - interShare));
    return m_overspent - expected;
}

double CRateController::Budget(bool intra) const
{
    const double n = m_interval;
    const double interShare = m_bitsPerFrame * n / (m_intraRatio + n - 1.0);
    double share = m_intraRatio * interShare;
    double excess = m_overspent;
    if (!intra) {
        share = m_sinceIntra < m_interval ? interShare : m_bitsPerFrame;
        excess = Excess();
    }
    double correction = excess / std::max(1.0, m_frameRate);
    return std::max(0.25 * share, share - correction);
}

bool CRateController::ShouldRepeatPicture() const
{
    return !IsFixed() && m_sinceIntra > 0 && Excess() > 0.5 * m_bitRate;
}

void CRateController::PictureRepeated(uint64_t bits)
{
    m_overspent += static_cast<double>(bits) - m_bitsPerFrame;
    ++m_sinceIntra;
}

int CRateController::StartPicture(bool intra, const int32_t* complexity, double peakShare)
{
    if (IsFixed()) {
        m_pictureQp = m_fixedQp;
        return m_pictureQp;
    }
    if (intra) {
        m_intraRatio = ShareOfIntra();
        m_sinceIntra = 0;
    }
    double total = 0.0;
    for (int mb = 0; mb < m_macroblocks; ++mb)
        total += complexity[mb];
    m_complexity = total;
    Model& model = m_models[intra ? 1 : 0];
    const double budget = Budget(intra);
    m_target = std::min(budget, peakShare);
    double otherBits = model.learnt ? model.otherBits : 0.0;
    double texture = std::max(0.1 * m_target, m_target - otherBits);
    int qp = static_cast<int>(std::lround(model.k * total / texture));
    const Model& inter = m_models[0];
    if (inter.learnt) {
        // INTRA pictures a little finer than the P pictures around them, which
        // predict from them, unless the peak wants them coarser; P pictures move
        // gradually.
        if (intra)
            qp = m_target < budget ? std::max(IntraQp(inter.qp), qp) : IntraQp(inter.qp);
        else
            qp = std::max(inter.qp - 2, std::min(inter.qp + 2, qp));
    }
    m_pictureQp = ClampQp(qp);

    // The bits are planned to fall where they fell in the last picture of the type,
    // which knows what the complexity cannot (noise costs SAD but rarely bits).
    const uint32_t* lastBits = m_lastBits[intra ? 1 : 0].get();
    double weightTotal = 0.0;
    for (int mb = 0; mb < m_macroblocks; ++mb)
        weightTotal += model.learnt ? lastBits[mb] : complexity[mb];
    double cumulative = 0.0;
    for (int mb = 0; mb < m_macroblocks; ++mb) {
        cumulative += model.learnt ? lastBits[mb] : complexity[mb];
        double share = weightTotal > 0.0 ? cumulative / weightTotal : (mb + 1.0) / m_macroblocks;
        m_plan[mb] = m_target * share;
    }
    return m_pictureQp;
}

int CRateController::MacroblockQp(int mb, uint64_t bitsSoFar, int currentQp) const
{
    if (IsFixed() || mb == 0)
        return currentQp;
    const double deviation = static_cast<double>(bitsSoFar) - m_plan[mb - 1];
    const double margin = kMacroblockMargin * m_target + 200.0;
    int qp = currentQp;
    if (deviation > 3 * margin)
        qp += 2;
    else if (deviation > margin)
        qp += 1;
    else if (deviation < -margin)
        qp -= 1;
    qp = std::max(m_pictureQp - 2, std::min(m_pictureQp + 4, qp));
    return ClampQp(qp);
}

void CRateController::EndPicture(bool intra, uint64_t bits, uint64_t textureBits, double meanQp,
                                 const uint32_t* macroblockBits)
{
    if (IsFixed())
        return;
    std::copy(macroblockBits, macroblockBits + m_macroblocks, m_lastBits[intra ? 1 : 0].get());
    m_overspent += static_cast<double>(bits) - m_bitsPerFrame;
    ++m_sinceIntra;
    Model& model = m_models[intra ? 1 : 0];
    // New pictures weigh more for the INTRA model: key frames are far apart.
    const double weight = model.learnt ? (intra ? 0.7 : 0.5) : 1.0;
    if (m_complexity > 0.0)
        model.k += weight * (textureBits * meanQp / m_complexity - model.k);
    model.otherBits += weight * (static_cast<double>(bits - textureBits) - model.otherBits);
    model.complexity = m_complexity;
    model.qp = static_cast<int>(std::lround(meanQp));
    model.learnt = true;
}
