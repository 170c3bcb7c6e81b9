#include "qtml/codecs/h263/IntraRefresh.h"

#include <algorithm>
#include <new>

bool CIntraRefresh::Open(int macroblocks)
{
    m_count = macroblocks;
    m_codings.reset(new (std::nothrow) uint8_t[macroblocks]);
    m_dueAt.reset(new (std::nothrow) uint8_t[macroblocks]);
    if (!m_codings || !m_dueAt)
        return false;
    // Neighbours fall due 7 codings apart, wrapping within the 32 values below the limit.
    for (int mb = 0; mb < macroblocks; ++mb)
        m_dueAt[mb] = static_cast<uint8_t>(kLimit - 32 + (mb * 7) % 32);
    Reset();
    return true;
}

void CIntraRefresh::Reset()
{
    std::fill(m_codings.get(), m_codings.get() + m_count, uint8_t{0});
}
