// Four-character codes and the big-endian numbers of MP4 atom headers.
#pragma once

#include <cstdint>

// A four-character code as the module holds it: the first character is the most
// significant byte, so FourCC('\xA9', 'n', 'a', 'm') is 0xA96E616D.
constexpr uint32_t FourCC(char a, char b, char c, char d)
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(a)) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b)) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(c)) << 8) | static_cast<uint32_t>(static_cast<uint8_t>(d));
}

inline uint32_t ReadBig32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

inline uint64_t ReadBig64(const uint8_t* bytes)
{
    return (static_cast<uint64_t>(ReadBig32(bytes)) << 32) | ReadBig32(bytes + 4);
}

inline void WriteBig32(uint8_t* bytes, uint32_t value)
{
    bytes[0] = static_cast<uint8_t>(value >> 24);
    bytes[1] = static_cast<uint8_t>(value >> 16);
    bytes[2] = static_cast<uint8_t>(value >> 8);
    bytes[3] = static_cast<uint8_t>(value);
}
