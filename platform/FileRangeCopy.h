// Copying a range of one open file into another, for a tag write that must move the
// media: in the kernel where the system offers that (copy_file_range), otherwise in
// large blocks, so the copy costs about what the disk does.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Copies length bytes from offset in one file to toOffset in the other, leaving both
// file positions undefined. False on any failure, with part of the range perhaps copied.
bool CopyFileRange(HANDLE from, int64_t offset, HANDLE to, int64_t toOffset, int64_t length);
