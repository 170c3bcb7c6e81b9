/*
 * Opens a DLL by a full path beside the module holding this code and, if that fails, by its bare
 * name through the system's search. The module handle is kept for symbol lookups and freed by the
 * destructor.
 */
#include "platform/quicktime/DynamicLibrary.h"

#include <windows.h>

#include <cstring>

namespace {

// Its address names the module this code is linked into.
void ModuleAnchor() {}

bool PathBesideModule(const char* fileName, char* path, DWORD size)
{
    HMODULE self = nullptr;
    // The flags make the second argument an address inside the module and leave its reference
    // count alone, so no FreeLibrary is owed.
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModuleAnchor), &self))
        return false;
    DWORD length = GetModuleFileNameA(self, path, size);
    // A truncated path is reported as length equal to size.
    if (length == 0 || length >= size)
        return false;
    // Steps back to just past the last separator: C:\app\x.dll gives 7.
    DWORD directory = length;
    while (directory > 0 && path[directory - 1] != '\\' && path[directory - 1] != '/')
        --directory;
    size_t nameLength = std::strlen(fileName);
    if (directory == 0 || directory + nameLength >= size)
        return false;
    std::memcpy(path + directory, fileName, nameLength + 1);
    return true;
}

}  // namespace

CDynamicLibrary::~CDynamicLibrary()
{
    if (m_handle != nullptr)
        FreeLibrary(static_cast<HMODULE>(m_handle));
}

bool CDynamicLibrary::Open(const char* fileName)
{
    if (m_handle != nullptr)
        return true;
    char path[MAX_PATH];
    if (PathBesideModule(fileName, path, MAX_PATH))
        m_handle = LoadLibraryA(path);
    if (m_handle == nullptr)
        m_handle = LoadLibraryA(fileName);
    return m_handle != nullptr;
}

void* CDynamicLibrary::Find(const char* name) const
{
    if (m_handle == nullptr)
        return nullptr;
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(m_handle), name));
}
