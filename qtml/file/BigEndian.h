// Reading and writing big-endian numbers at unaligned addresses, as atoms hold them.
#pragma once

#include <cstdint>

// Bytes 0x12, 0x34 give 0x1234 on any host, whatever its own byte order.
inline uint16_t LoadBig16(const uint8_t* p)
{
    return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

inline uint32_t LoadBig32(const uint8_t* p)
{
    // Each byte is widened to unsigned before the shift, as a top byte of 0x80 or more would not
    // fit a signed int.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

inline uint64_t LoadBig64(const uint8_t* p)
{
    return (static_cast<uint64_t>(LoadBig32(p)) << 32) | LoadBig32(p + 4);
}

inline void StoreBig16(uint8_t* p, uint16_t value)
{
    // The casts keep the low eight bits, so 0x1234 is stored as 0x12, 0x34.
    p[0] = static_cast<uint8_t>(value >> 8);
    p[1] = static_cast<uint8_t>(value);
}

inline void StoreBig32(uint8_t* p, uint32_t value)
{
    p[0] = static_cast<uint8_t>(value >> 24);
    p[1] = static_cast<uint8_t>(value >> 16);
    p[2] = static_cast<uint8_t>(value >> 8);
    p[3] = static_cast<uint8_t>(value);
}

inline void StoreBig64(uint8_t* p, uint64_t value)
{
    // High half first, matching LoadBig64.
    StoreBig32(p, static_cast<uint32_t>(value >> 32));
    StoreBig32(p + 4, static_cast<uint32_t>(value));
}
