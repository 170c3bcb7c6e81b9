#pragma once

#include "platform/win32.h"

// Deletes the file named by a UTF-8 path; answers what the system answers.
inline BOOL DeleteNamedFile(const char* path)
{
    return DeleteFileUtf8(path);
}
