/*
 * Keeps the last error per thread, so a failure in one cannot overwrite another's code, and ends a
 * handle's life by deleting the object behind it.
 */
#include "platform/win32/HandleObject.h"

namespace {
thread_local DWORD lastError = ERROR_SUCCESS;
}

namespace win32 {
void SetError(DWORD error)
{
    lastError = error;
}
}  // namespace win32

DWORD GetLastError()
{
    return lastError;
}

void SetLastError(DWORD error)
{
    lastError = error;
}

BOOL CloseHandle(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        win32::SetError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    delete static_cast<win32::HandleObject*>(handle);
    return TRUE;
}
