#include "qtml/codecs/h263/PeakBudget.h"

#include <algorithm>
#include <cmath>

void CPeakBudget::Open(uint32_t peakRate, int keyFrameInterval)
{
    m_peakRate = peakRate;
    m_keyFrameInterval = keyFrameInterval;
}

uint64_t CPeakBudget::Room(const CBitRateMeter& meter) const
{
    if (m_peakRate == 0)
        return UINT64_MAX;
    const double room = m_peakRate * meter.WindowSeconds() - static_cast<double>(meter.BitsStaying());
    if (room <= 0)
        return 0;
    // Through a 32-bit integer, which SSE2 converts to; the 32-bit build would convert
    // to 64 bits on the x87. No picture comes near that many bits.
    return room >= INT32_MAX ? INT32_MAX : static_cast<uint64_t>(static_cast<int32_t>(room));
}

double CPeakBudget::Share(const CBitRateMeter& meter, uint32_t frameNumber, bool intra, double intraWeight) const
{
    if (m_peakRate == 0)
        return HUGE_VAL;
    // Each second that will hold this picture: what its pictures already coded leave
    // is shared between this picture and those still to come in it, INTRA pictures
    // weighing as much as they are expected to cost. The tightest second decides.
    const int window = meter.WindowFrames();
    const int interval = m_keyFrameInterval;
    const double weight = intra ? intraWeight : 1.0;
    const double peakBits = m_peakRate * meter.WindowSeconds();
    double coded = 0.0;
    for (int ago = 1; ago < window; ++ago)
        coded += static_cast<double>(meter.BitsAgo(ago));
    double weights = weight;
    double share = HUGE_VAL;
    for (int ahead = 0; ahead < window; ++ahead) {
        if (ahead > 0) {
            coded -= static_cast<double>(meter.BitsAgo(window - ahead));
            const uint32_t frame = frameNumber + ahead;
            weights += interval > 0 && frame % interval == 0 ? intraWeight : 1.0;
        }
        share = std::min(share, (peakBits - coded) * weight / weights);
    }
    return std::max(0.0, share);
}
