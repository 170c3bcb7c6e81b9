// Where a file's media data lies: the bodies of its top-level 'mdat' boxes, in file
// order. Before a write moves or rewrites anything, every chunk offset of every track
// must point into one of them; a 'moov' whose offsets do not is damaged, and a write
// would only spread the damage.
#pragma once

#include <cstdint>

#include "utils/ByteBuffer.h"

class CMediaBoxes {
public:
    // Bodies come in file order, each after the one before; false when memory ran out.
    bool Add(int64_t begin, int64_t end);
    bool Contains(uint64_t offset) const;

private:
    CByteBuffer m_extents;  // begin and end of each body, as int64_t pairs
};
