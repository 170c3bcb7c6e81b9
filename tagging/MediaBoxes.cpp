#include "tagging/MediaBoxes.h"

#include <cstring>

namespace {

struct Extent {
    int64_t begin;
    int64_t end;
};

}  // namespace

bool CMediaBoxes::Add(int64_t begin, int64_t end)
{
    const Extent extent{begin, end};
    return m_extents.Append(&extent, sizeof extent) == sizeof extent;
}

bool CMediaBoxes::Contains(uint64_t offset) const
{
    // A fragmented file has a body per fragment: found by halving.
    uint32_t low = 0;
    uint32_t high = m_extents.Size() / sizeof(Extent);
    while (low < high) {
        const uint32_t middle = low + (high - low) / 2;
        Extent extent;
        std::memcpy(&extent, m_extents.At(middle * sizeof(Extent)), sizeof extent);
        if (offset < static_cast<uint64_t>(extent.begin))
            high = middle;
        else if (offset >= static_cast<uint64_t>(extent.end))
            low = middle + 1;
        else
            return true;
    }
    return false;
}
