// Copying a range of one open file into another, for a tag write that must move the
// media: written past the page cache where the system can, so that it reaches the disk
// as it is copied, else in the kernel (copy_file_range) or in large blocks, so the copy
// and its flush cost about what the disk does.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Copies length bytes from offset in one file to toOffset in the other, leaving both
// file positions undefined. False on any failure, with part of the range perhaps copied.
bool CopyFileRange(HANDLE from, int64_t offset, HANDLE to, int64_t toOffset, int64_t length);
