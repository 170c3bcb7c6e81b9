// Packs codes most significant bit first onto the end of a byte vector. The vector
// belongs to the caller; the writer only appends to it. Named apart from the AAC
// encoder's writer, since both live in the client layer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CH263BitWriter {
public:
    explicit CH263BitWriter(std::vector<uint8_t>& out) : m_out(out), m_start(out.size()) {}
    CH263BitWriter(const CH263BitWriter&) = delete;
    CH263BitWriter& operator=(const CH263BitWriter&) = delete;

    // Appends the low `length` bits of value, at most 24 at a time.
    void Put(uint32_t value, int length)
    {
        m_pending = (m_pending << length) | (value & ((1u << length) - 1));
        m_pendingBits += length;
        while (m_pendingBits >= 8) {
            m_pendingBits -= 8;
            m_out.push_back(static_cast<uint8_t>(m_pending >> m_pendingBits));
        }
    }
    // Zero bits up to the next byte boundary, where start codes must begin.
    void AlignWithZeros()
    {
        if (m_pendingBits > 0)
            Put(0, 8 - m_pendingBits);
    }
    // Where the writer stands, to go back to when what follows is to be written anew.
    struct Mark {
        size_t size;
        uint32_t pending;
        int pendingBits;
    };
    Mark Position() const { return Mark{m_out.size(), m_pending, m_pendingBits}; }
    void Rewind(const Mark& mark)
    {
        m_out.resize(mark.size);
        m_pending = mark.pending;
        m_pendingBits = mark.pendingBits;
    }
    // Bits written since construction.
    uint64_t BitCount() const { return (m_out.size() - m_start) * 8 + m_pendingBits; }

private:
    std::vector<uint8_t>& m_out;
    size_t m_start;
    uint32_t m_pending = 0;
    int m_pendingBits = 0;
};
