// Byte order and 64-bit file positions, as the Win32 file-pointer calls split them.
#pragma once

#include <cstdint>

inline void Swap16(uint16_t& value)
{
    value = static_cast<uint16_t>((value >> 8) | (value << 8));
}

// Reverses the four bytes in place: 0x11223344 becomes 0x44332211.
inline void Swap32(uint32_t& value)
{
    value = (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

inline int64_t JoinPosition(uint32_t low, int32_t high)
{
    // The high half carries the sign: low 0xFFFFFFFF with high -1 gives -1.
    return static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(high)) << 32) | low);
}

inline void SplitPosition(int64_t position, uint32_t& low, int32_t& high)
{
    // The inverse of JoinPosition: 0x100000002 splits into low 2 and high 1.
    low = static_cast<uint32_t>(static_cast<uint64_t>(position) & 0xFFFFFFFFu);
    high = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
}
