// Writes fields most significant bit first into a growing byte vector.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CBitWriter {
public:
    void Clear();
    // count 0..32; value holds the field right-aligned.
    void Write(uint32_t value, int count);
    void AlignToByte();
    size_t BitCount() const { return m_bytes.size() * 8 + m_pending; }
    // Aligns, then hands the bytes over; the writer is empty afterwards.
    void TakeBytes(std::vector<uint8_t>& bytes);

private:
    std::vector<uint8_t> m_bytes;
    uint64_t m_cache = 0;
    int m_pending = 0;  // bits in m_cache not yet in m_bytes, below 8
};
