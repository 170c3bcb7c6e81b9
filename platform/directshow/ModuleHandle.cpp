#include "platform/directshow/ModuleHandle.h"

HMODULE ModuleHandle()
{
    // The module that holds this very function, found without a DllMain of our own.
    HMODULE module = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&ModuleHandle), &module);
    return module;
}
