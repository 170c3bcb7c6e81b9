/*
 * Keeps a ring of recent picture sizes with a running sum, so each Add costs the same whatever the
 * window's length. Open must succeed before Add, which writes to the ring.
 */
#include "qtml/codecs/h263/BitRateMeter.h"

#include <algorithm>
#include <cmath>
#include <new>

bool CBitRateMeter::Open(double frameRate)
{
    m_frameRate = frameRate;
    // 29.97 gives 30 pictures; the minimum of 1 keeps the ring's modulo valid.
    m_windowFrames = std::max(1, static_cast<int>(std::lround(frameRate)));
    m_window.reset(new (std::nothrow) uint64_t[m_windowFrames]());
    m_next = 0;
    m_frames = m_totalBits = m_windowBits = m_maxWindowBits = 0;
    return m_window != nullptr;
}

void CBitRateMeter::Add(uint64_t bits)
{
    // The slot holds the picture leaving the window, or zero during the first lap. Unsigned
    // wraparound cancels out: 100 + (10 - 30) is 80.
    m_windowBits += bits - m_window[m_next];
    m_window[m_next] = bits;
    m_next = (m_next + 1) % m_windowFrames;
    ++m_frames;
    m_totalBits += bits;
    m_maxWindowBits = std::max(m_maxWindowBits, m_windowBits);
}

uint32_t CBitRateMeter::Average() const
{
    if (m_frames == 0)
        return 0;
    return static_cast<uint32_t>(std::llround(m_totalBits * m_frameRate / m_frames));
}

uint32_t CBitRateMeter::Maximum() const
{
    // A stream shorter than the window still reports at least its average.
    double windowRate = m_maxWindowBits * m_frameRate / m_windowFrames;
    return std::max(Average(), static_cast<uint32_t>(std::llround(windowRate)));
}
