// The bits of one H.264 NAL unit, header byte first, without the emulation prevention
// bytes that keep start codes out of its payload: read from a unit and patched in place,
// or written anew, then put back into a unit with those bytes where they belong.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CH264Rbsp {
public:
    CH264Rbsp() = default;
    CH264Rbsp(const uint8_t* unit, size_t size);

    // Reading from the start: values past the end read as zeros and set Overrun().
    uint32_t ReadBits(int count);  // count 0..32
    uint32_t ReadExpGolomb();      // ue(v)
    size_t Position() const { return m_readBits; }
    bool Overrun() const { return m_overrun; }
    // Replaces `count` bits from bit `position` with the low bits of value; false past the end.
    bool Overwrite(size_t position, uint32_t value, int count);

    // Writing at the end.
    void AppendBits(uint32_t value, int count);  // count 0..32
    void AppendExpGolomb(uint32_t value);        // ue(v)
    // The stop bit, then zeros to the byte.
    void AppendTrailingBits();

    // The unit with its emulation prevention bytes, behind a 4-byte big-endian length.
    void AppendLengthPrefixed(std::vector<uint8_t>& out) const;

private:
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;  // written
    size_t m_readBits = 0;
    bool m_overrun = false;
};
