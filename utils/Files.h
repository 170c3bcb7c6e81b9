#pragma once

#include "platform/win32.h"

// Deletes the named file; answers what DeleteFileA answers.
inline BOOL DeleteNamedFile(const char* path)
{
    return DeleteFileA(path);
}
