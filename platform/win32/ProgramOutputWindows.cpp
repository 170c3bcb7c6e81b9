#include "platform/ProgramOutput.h"

#include <windows.h>

#include <cstdio>
#include <initializer_list>
#include <io.h>

void BufferOutputOffConsole()
{
    for (FILE* stream : {stdout, stderr}) {
        HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
        DWORD mode = 0;
        if (handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR && !GetConsoleMode(handle, &mode))
            std::setvbuf(stream, nullptr, _IOFBF, BUFSIZ);
    }
}
