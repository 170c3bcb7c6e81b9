// Every HANDLE of the POSIX subset points at one of these; CloseHandle deletes it.
#pragma once

#include "platform/win32.h"

namespace win32 {

class HandleObject {
public:
    virtual ~HandleObject() = default;
    // WaitForSingleObject on this handle; objects that cannot be waited for refuse.
    virtual DWORD Wait(DWORD milliseconds);
};

template <class T>
T* HandleAs(HANDLE handle)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return nullptr;
    return dynamic_cast<T*>(static_cast<HandleObject*>(handle));
}

void SetError(DWORD error);

}  // namespace win32
