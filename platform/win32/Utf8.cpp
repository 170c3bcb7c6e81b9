// The ANSI code page is UTF-8 here: the ANSI calls take the paths as they are.
#include "platform/win32.h"

HANDLE CreateFileUtf8(const char* path, DWORD access, DWORD shareMode, DWORD disposition)
{
    return CreateFileA(path, access, shareMode, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

BOOL DeleteFileUtf8(const char* path)
{
    return DeleteFileA(path);
}

BOOL MoveFileExUtf8(const char* from, const char* to, DWORD flags)
{
    return MoveFileExA(from, to, flags);
}
