/*
 * Plans how many bits each frame may use so that the output keeps to a mean rate, with a reservoir
 * that saves what frames leave unspent. Reset comes first. For a frame, TargetBits proposes a size
 * between MinimumBits and MaximumBits, and PaddingBits tells how much filling the coded frame
 * needs. Commit then books the written size and moves the averages, on which the next target
 * rests.
 */
#include "qtml/aac/RateControl.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr double kVariableReservoirSeconds = 2.0;
// The share of the reservoir's distance from half full a frame takes or gives back.
constexpr double kConstantCorrection = 0.25;
constexpr double kVariableCorrection = 0.02;
constexpr double kDemandSmoothing = 0.1;
constexpr double kLevelSmoothing = 0.2;
constexpr double kLargestDemandRatio = 2.5;
constexpr double kSmallestDemandRatio = 0.4;
// Room for the end element and byte alignment.
constexpr int kFrameTrailerBits = 3 + 7;

}  // namespace

void CRateControl::Reset(uint32_t bitRate, uint32_t sampleRate, int channels, bool variable)
{
    // A frame covers 1024 samples per channel: 128000 bits per second at 44100 Hz give about 2972
    // bits.
    m_meanBits = static_cast<double>(bitRate) * 1024.0 / sampleRate;
    m_frameLimit = kMaxBitsPerChannel * channels;
    m_variable = variable;
    if (variable) {
        m_capacity = bitRate * kVariableReservoirSeconds;
        m_fullness = m_capacity / 2;
    } else {
        m_capacity = std::max(0.0, m_frameLimit - m_meanBits);
        // Starting empty, the first frame cannot borrow: MaximumBits is then at most the mean less
        // the trailer.
        m_fullness = 0.0;
    }
    m_averageDemand = 0.0;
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
    double ratio = 1.0;
    if (m_averageDemand > 0.0)
        ratio = std::clamp(demandBits / m_averageDemand, kSmallestDemandRatio, kLargestDemandRatio);
    const double correction = m_variable ? kVariableCorrection : kConstantCorrection;
    const double target = m_meanBits * ratio + correction * (m_fullness - m_capacity / 2);
    return std::clamp(static_cast<int>(target), MinimumBits(), MaximumBits());
}

int CRateControl::PaddingBits(int codedBits) const
{
    if (m_variable)
        return 0;
    // With capacity 4000, fullness 3900 and mean 3000, a frame of 2500 bits would overfill by 400,
    // so 400 are padded.
    const double excess = m_fullness + m_meanBits - codedBits - m_capacity;
    return excess > 0.0 ? static_cast<int>(std::ceil(excess)) : 0;
}

void CRateControl::Commit(int writtenBits, int demandBits, double level)
{
    m_fullness = std::clamp(m_fullness + m_meanBits - writtenBits, 0.0, m_capacity);
    // An average of 0 means no demand yet, so the first frame's demand is taken whole.
    m_averageDemand =
        m_averageDemand > 0.0 ? m_averageDemand + kDemandSmoothing * (demandBits - m_averageDemand) : demandBits;
    m_level = m_hasLevel ? m_level + kLevelSmoothing * (level - m_level) : level;
    m_hasLevel = true;
}
