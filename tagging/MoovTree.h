// Checks on and edits of a 'moov' held in memory, below its direct children: before a
// 'moov' is moved or rewritten, every box of the containers we know must lie inside its
// parent, and when the media moves, every chunk offset must move with it.
#pragma once

#include <cstdint>

#include "tagging/MediaBoxes.h"

class CMoovTree {
public:
    // Whether every box under the containers we know (tracks, media, sample tables,
    // user data, metadata, fragments' extends) fits its parent exactly.
    static bool IsSound(const uint8_t* moov, uint32_t size);
    // Adds delta to every chunk offset ('stco', 'co64') at or past from. False, with
    // the bytes partly changed, when an offset would leave its field's range.
    static bool ShiftChunkOffsets(uint8_t* moov, uint32_t size, uint64_t from, int64_t delta);
    // Whether every chunk offset of a sound 'moov' points into the media data.
    static bool ChunksInside(const uint8_t* moov, uint32_t size, const CMediaBoxes& media);

private:
    static bool CheckChildren(const uint8_t* bytes, uint32_t begin, uint32_t end, uint32_t parentType, int depth);
};
