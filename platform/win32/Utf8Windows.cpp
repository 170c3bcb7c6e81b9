// UTF-8 paths as UTF-16 for the system's wide calls.
#include "platform/WidePath.h"
#include "platform/win32.h"

HANDLE CreateFileUtf8(const char* path, DWORD access, DWORD shareMode, DWORD disposition)
{
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileW(wide.c_str(), access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL DeleteFileUtf8(const char* path)
{
    const std::wstring wide = WidePath(path);
    if (wide.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return DeleteFileW(wide.c_str());
}

BOOL MoveFileExUtf8(const char* from, const char* to, DWORD flags)
{
    const std::wstring wideFrom = WidePath(from);
    const std::wstring wideTo = WidePath(to);
    if (wideFrom.empty() || wideTo.empty()) {
        SetLastError(ERROR_INVALID_NAME);
        return FALSE;
    }
    return MoveFileExW(wideFrom.c_str(), wideTo.c_str(), flags);
}
