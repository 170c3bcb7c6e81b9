/*
 * Wraps one opencore-amrnb encoder state, which this object owns. Open picks the mode and creates
 * the state, Encode then passes it one frame at a time, and the destructor releases it.
 */
#include "qtml/codecs/amr/AmrNbEncoder.h"

#include <opencore-amrnb/interf_enc.h>

namespace {

const uint32_t kModeBitRates[CAmrNbEncoder::kModes] = {4750, 5150, 5900, 6700, 7400, 7950, 10200, 12200};

}  // namespace

CAmrNbEncoder::~CAmrNbEncoder()
{
    if (m_state != nullptr)
        Encoder_Interface_exit(m_state);
}

int CAmrNbEncoder::ModeFor(uint32_t bitRate)
{
    // 7000 gives mode 3 (6700); 4000 gives mode 0.
    return ModeForBitRate(kModeBitRates, kModes, bitRate == 0 ? kDefaultBitRate : bitRate);
}

uint32_t CAmrNbEncoder::BitRateOf(int mode)
{
    return mode >= 0 && mode < kModes ? kModeBitRates[mode] : 0;
}

bool CAmrNbEncoder::Open(uint32_t bitRate)
{
    // Reopening releases the earlier state first; if creation then fails, m_state is null and
    // Encode returns 0.
    if (m_state != nullptr)
        Encoder_Interface_exit(m_state);
    m_mode = ModeFor(bitRate);
    m_state = Encoder_Interface_init(0);
    return m_state != nullptr;
}

size_t CAmrNbEncoder::Encode(const int16_t* samples, uint8_t* frame)
{
    if (m_state == nullptr)
        return 0;
    const int size = Encoder_Interface_Encode(m_state, static_cast<enum ::Mode>(m_mode), samples, frame, 0);
    return size > 0 && static_cast<size_t>(size) <= kLargestFrameBytes ? static_cast<size_t>(size) : 0;
}
