// Copying a large range between descriptors with the target written past the page cache
// (O_DIRECT), the next piece read in a thread of its own while one is written. The copy of
// a rewrite is flushed before the rename: written direct, it reaches the disk as it is
// made and overlaps the reading, where a copy into the cache leaves it all to the flush.
#pragma once

#include <cstdint>
#include <sys/types.h>

namespace win32 {

// Direct writes take whole blocks of this size at places that are multiples of it.
constexpr off_t kDirectWriteAlignment = 4096;

// Copies whole blocks from in to out (a multiple of the alignment) and moves in, out and
// length on by what it copied; the caller copies what is left. Copies nothing of a range
// too short to gain, and stops early, true, where the target takes no direct writes.
// False on a read or write error, with errno set (ENODATA: the source ended early).
bool CopyWritingDirect(int from, off_t& in, int to, off_t& out, int64_t& length);

}  // namespace win32
