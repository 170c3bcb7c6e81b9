// UTF-8 paths as UTF-16 for the system's wide calls, which take any name whatever the
// ANSI code page holds. Inline, so the client library shares it without linking any of
// the module's code.
#pragma once

#include <string>

#include "platform/win32.h"

// Empty for no path and for text that is no UTF-8.
inline std::wstring WidePath(const char* path)
{
    if (path == nullptr)
        return std::wstring();
    const int length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, nullptr, 0);
    if (length <= 1)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(length - 1), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, &wide[0], length);
    return wide;
}
