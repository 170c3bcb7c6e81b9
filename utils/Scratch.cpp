/*
 * Hands out blocks from one static area by advancing a shared cursor, which returns to the start
 * when a request does not fit. Nothing is freed.
 */
#include "utils/Scratch.h"

#include <cstring>
#include <mutex>

namespace {

// Static storage is zero-filled at start-up, which is the first-use clearing.
unsigned char area[kScratchAreaSize];
size_t cursor = 0;
std::mutex cursorLock;

}  // namespace

void* TempAlloc(size_t length)
{
    if (length >= kScratchAreaSize)
        return nullptr;
    unsigned char* block;
    {
        std::lock_guard<std::mutex> guard(cursorLock);
        // With the cursor at 131000, a request for 100 bytes starts again at 0 and leaves the
        // cursor at 100.
        if (cursor + length < kScratchAreaSize) {
            block = area + cursor;
            cursor += length;
        } else {
            block = area;
            cursor = length;
        }
    }
    std::memset(block, 0, length);
    return block;
}

WCHAR* TempToWide(const char* text)
{
    if (text == nullptr)
        return nullptr;
    size_t length = std::strlen(text);
    // Bounds the length before the size in bytes is multiplied out.
    if (length >= kScratchAreaSize / sizeof(WCHAR))
        return nullptr;
    WCHAR* wide = static_cast<WCHAR*>(TempAlloc((length + 1) * sizeof(WCHAR)));
    if (wide == nullptr)
        return nullptr;
    // The terminator is not converted; the zero-filled block already supplies it.
    if (length > 0)
        MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide, static_cast<int>(length));
    return wide;
}
