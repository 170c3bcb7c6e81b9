// A rotating scratch area for short-lived text, shared by the whole process. A block
// stays valid only until about 128 KiB of later requests have wrapped over it; keep
// copies of anything that must live longer.
#pragma once

#include <cstddef>

#include "platform/win32.h"

constexpr size_t kScratchAreaSize = 131072;

// A zero-filled block of length bytes, or null when the area cannot hold that many.
void* TempAlloc(size_t length);
// A zero-terminated UTF-16 copy of an ANSI text in the scratch area, or null.
WCHAR* TempToWide(const char* text);
