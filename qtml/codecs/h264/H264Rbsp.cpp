#include "qtml/codecs/h264/H264Rbsp.h"

namespace {

constexpr uint8_t kEmulationPrevention = 3;

}  // namespace

CH264Rbsp::CH264Rbsp(const uint8_t* unit, size_t size)
{
    m_bytes.reserve(size);
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && unit[i] == kEmulationPrevention) {
            zeros = 0;
            continue;
        }
        zeros = unit[i] == 0 ? zeros + 1 : 0;
        m_bytes.push_back(unit[i]);
    }
    m_bits = m_bytes.size() * 8;
}

uint32_t CH264Rbsp::ReadBits(int count)
{
    uint32_t value = 0;
    for (int i = 0; i < count; ++i, ++m_readBits) {
        uint32_t bit = 0;
        if (m_readBits < m_bits)
            bit = (m_bytes[m_readBits / 8] >> (7 - m_readBits % 8)) & 1u;
        else
            m_overrun = true;
        value = (value << 1) | bit;
    }
    return value;
}

uint32_t CH264Rbsp::ReadExpGolomb()
{
    int zeros = 0;
    while (ReadBits(1) == 0) {
        // Beyond 31 leading zeros no 32-bit value follows: the unit is broken.
        if (m_overrun || ++zeros > 31) {
            m_overrun = true;
            return 0;
        }
    }
    return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + ReadBits(zeros));
}

bool CH264Rbsp::Overwrite(size_t position, uint32_t value, int count)
{
    if (position + static_cast<size_t>(count) > m_bits)
        return false;
    for (int i = 0; i < count; ++i) {
        const size_t at = position + static_cast<size_t>(i);
        const uint8_t mask = static_cast<uint8_t>(0x80u >> (at % 8));
        if ((value >> (count - 1 - i)) & 1u)
            m_bytes[at / 8] |= mask;
        else
            m_bytes[at / 8] &= static_cast<uint8_t>(~mask);
    }
    return true;
}

void CH264Rbsp::AppendBits(uint32_t value, int count)
{
    for (int i = count - 1; i >= 0; --i, ++m_bits) {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if ((value >> i) & 1u)
            m_bytes.back() |= static_cast<uint8_t>(0x80u >> (m_bits % 8));
    }
}

void CH264Rbsp::AppendExpGolomb(uint32_t value)
{
    const uint64_t coded = uint64_t{value} + 1;
    int length = 0;
    while ((coded >> length) > 1)
        ++length;
    AppendBits(0, length);
    AppendBits(1, 1);
    AppendBits(static_cast<uint32_t>(coded), length);
}

void CH264Rbsp::AppendTrailingBits()
{
    AppendBits(1, 1);
    if (m_bits % 8 != 0)
        AppendBits(0, static_cast<int>(8 - m_bits % 8));
}

void CH264Rbsp::AppendLengthPrefixed(std::vector<uint8_t>& out) const
{
    const size_t lengthAt = out.size();
    out.insert(out.end(), 4, 0);
    int zeros = 0;
    for (uint8_t byte : m_bytes) {
        // Two zeros and a byte of 3 or less would read as a start code, or lose a 3.
        if (zeros >= 2 && byte <= kEmulationPrevention) {
            out.push_back(kEmulationPrevention);
            zeros = 0;
        }
        zeros = byte == 0 ? zeros + 1 : 0;
        out.push_back(byte);
    }
    const size_t length = out.size() - lengthAt - 4;
    for (int i = 0; i < 4; ++i)
        out[lengthAt + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (24 - 8 * i));
}
