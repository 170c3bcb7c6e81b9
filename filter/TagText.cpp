/*
 * Converts tag text to UTF-8 in two passes, one to measure and one to write; ANSI text goes
 * through UTF-16 first.
 */
#include "filter/TagText.h"

bool Utf8FromWide(LPCWSTR text, CByteBuffer& utf8)
{
    // Length -1 makes the count include the terminator: "é" needs 3 bytes, 0xC3 0xA9 0x00.
    int bytes = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || !utf8.Resize(static_cast<uint32_t>(bytes), false, false))
        return false;
    return WideCharToMultiByte(CP_UTF8, 0, text, -1, reinterpret_cast<char*>(utf8.Data()), bytes, nullptr,
                               nullptr) == bytes;
}

bool Utf8FromAnsi(const char* text, CByteBuffer& utf8)
{
    // The flag makes invalid bytes fail the call instead of being replaced.
    int characters = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, nullptr, 0);
    CByteBuffer wide;
    if (characters <= 0 || !wide.Resize(static_cast<uint32_t>(characters) * sizeof(WCHAR), false, false))
        return false;
    LPWSTR buffer = reinterpret_cast<LPWSTR>(wide.Data());
    return MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, text, -1, buffer, characters) == characters &&
           Utf8FromWide(buffer, utf8);
}
