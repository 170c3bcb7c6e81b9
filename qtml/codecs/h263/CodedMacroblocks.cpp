/*
 * Allocates one entry per macroblock in each array; a failed allocation returns false, without
 * throwing.
 */
#include "qtml/codecs/h263/CodedMacroblocks.h"

#include <new>

bool CCodedMacroblocks::Open(int count)
{
    m_modes.reset(new (std::nothrow) Mode[count]);
    m_vectors.reset(new (std::nothrow) MotionVector[count]);
    m_bits.reset(new (std::nothrow) uint32_t[count]);
    return m_modes && m_vectors && m_bits;
}
