/*
 * Collects bits in a 64-bit cache and moves whole bytes out after each field.
 */
#include "qtml/codecs/aac/BitWriter.h"

void CBitWriter::Clear()
{
    m_bytes.clear();
    m_cache = 0;
    m_pending = 0;
}

void CBitWriter::Write(uint32_t value, int count)
{
    if (count <= 0)
        return;
    // Bits already moved out stay above the pending ones; the byte cast below drops them.
    m_cache = (m_cache << count) | (value & (0xFFFFFFFFull >> (32 - count)));
    m_pending += count;
    while (m_pending >= 8) {
        m_pending -= 8;
        m_bytes.push_back(static_cast<uint8_t>(m_cache >> m_pending));
    }
}

void CBitWriter::AlignToByte()
{
    if (m_pending > 0)
        Write(0, 8 - m_pending);
}

void CBitWriter::TakeBytes(std::vector<uint8_t>& bytes)
{
    AlignToByte();
    bytes.swap(m_bytes);
    Clear();
}
