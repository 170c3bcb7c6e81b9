/*
 * Wraps one vo-amrwbenc encoder state, owned by this object from Open until the next Open or
 * destruction. The mode chosen in Open is passed along with every frame.
 */
#include "qtml/codecs/amr/AmrWbEncoder.h"

#include <vo-amrwbenc/enc_if.h>

namespace {

const uint32_t kModeBitRates[CAmrWbEncoder::kModes] = {6600, 8850, 12650, 14250, 15850, 18250, 19850, 23050, 23850};

}  // namespace

CAmrWbEncoder::~CAmrWbEncoder()
{
    if (m_state != nullptr)
        E_IF_exit(m_state);
}

int CAmrWbEncoder::ModeFor(uint32_t bitRate)
{
    // 0 becomes 12650, mode 2; 20000 gives mode 6 (19850).
    return ModeForBitRate(kModeBitRates, kModes, bitRate == 0 ? kDefaultBitRate : bitRate);
}

uint32_t CAmrWbEncoder::BitRateOf(int mode)
{
    return mode >= 0 && mode < kModes ? kModeBitRates[mode] : 0;
}

bool CAmrWbEncoder::Open(uint32_t bitRate)
{
    if (m_state != nullptr)
        E_IF_exit(m_state);
    m_mode = ModeFor(bitRate);
    m_state = E_IF_init();
    return m_state != nullptr;
}

size_t CAmrWbEncoder::Encode(const int16_t* samples, uint8_t* frame)
{
    if (m_state == nullptr)
        return 0;
    const int size = E_IF_encode(m_state, m_mode, samples, frame, 0);
    // Non-positive sizes and sizes above kLargestFrameBytes are both reported as 0, the
    // interface's failure value.
    return size > 0 && static_cast<size_t>(size) <= kLargestFrameBytes ? static_cast<size_t>(size) : 0;
}
