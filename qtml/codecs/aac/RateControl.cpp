#include "qtml/codecs/aac/RateControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kVariableReservoirSeconds = 2.0;
// The share of a frame's demand beyond the mean that it is given.
constexpr double kConstantDemandShare = 0.5;
constexpr double kVariableDemandShare = 0.75;
// The share of the reservoir's distance from half full a frame takes or gives back.
constexpr double kConstantCorrection = 0.25;
constexpr double kVariableCorrection = 0.02;
constexpr double kLevelSmoothing = 0.2;
// Room for the end element and byte alignment.
constexpr int kFrameTrailerBits = 3 + 7;
// A fill element may end up to 7 bits longer than asked, and alignment adds up to 7.
constexpr int kFillSlackBits = 14;

}  // namespace

void CRateControl::Reset(uint32_t bitRate, uint32_t sampleRate, int channels, bool variable)
{
    m_meanBits = static_cast<double>(bitRate) * 1024.0 / sampleRate;
    m_frameLimit = kMaxBitsPerChannel * channels;
    m_variable = variable;
    m_capacity = variable ? bitRate * kVariableReservoirSeconds : std::max(0.0, m_frameLimit - m_meanBits);
    // A decoder fills its buffer before it starts, so the first frames may draw on it.
    m_fullness = m_capacity / 2;
    m_level = 0.0;
    m_hasLevel = false;
}

int CRateControl::MaximumBits() const
{
    const double available = std::min<double>(m_frameLimit, m_meanBits + m_fullness);
    return static_cast<int>(available) - kFrameTrailerBits;
}

int CRateControl::MinimumBits() const
{
    if (m_variable)
        return 0;
    return std::max(0, static_cast<int>(std::ceil(m_meanBits + m_fullness - m_capacity)));
}

int CRateControl::TargetBits(int demandBits) const
{
    const double share = m_variable ? kVariableDemandShare : kConstantDemandShare;
    const double correction = m_variable ? kVariableCorrection : kConstantCorrection;
    const double target = m_meanBits + share * (demandBits - m_meanBits) + correction * (m_fullness - m_capacity / 2);
    return std::clamp(static_cast<int>(target), std::min(MinimumBits(), MaximumBits()), MaximumBits());
}

int CRateControl::PaddingBits(int codedBits) const
{
    if (m_variable)
        return 0;
    const double excess = m_fullness + m_meanBits - codedBits - m_capacity;
    const int room = m_frameLimit - codedBits - kFillSlackBits;
    return std::clamp(static_cast<int>(std::ceil(excess)), 0, std::max(room, 0));
}

void CRateControl::Commit(int writtenBits)
{
    m_fullness = std::clamp(m_fullness + m_meanBits - writtenBits, 0.0, m_capacity);
}

void CRateControl::NoteLevel(double level)
{
    m_level = m_hasLevel ? m_level + kLevelSmoothing * (level - m_level) : level;
    m_hasLevel = true;
}
