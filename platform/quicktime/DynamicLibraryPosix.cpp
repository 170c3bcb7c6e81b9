/*
 * Opens a shared library with dlopen, first by a path built from the directory of the module
 * holding this code, then by the bare name through the loader's search. The handle serves the
 * symbol lookups until the destructor closes it.
 */
#include "platform/quicktime/DynamicLibrary.h"

#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstring>

namespace {

// Its address names the module this code is linked into.
void ModuleAnchor() {}

// dladdr names the main program as it was started, possibly relative; the kernel's link
// to the running program is absolute.
bool ModulePath(char* path, size_t size)
{
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&ModuleAnchor), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        size_t length = std::strlen(info.dli_fname);
        if (length >= size)
            return false;
        std::memcpy(path, info.dli_fname, length + 1);
        return true;
    }
    // readlink writes no terminator, so one byte is held back for it.
    ssize_t length = readlink("/proc/self/exe", path, size - 1);
    if (length <= 0)
        return false;
    path[length] = '\0';
    return true;
}

bool PathBesideModule(const char* fileName, char* path, size_t size)
{
    if (!ModulePath(path, size))
        return false;
    char* slash = std::strrchr(path, '/');
    if (slash == nullptr)
        return false;
    // Includes the slash: for /opt/app/x.so it is 9, and fileName is then written over x.so.
    size_t directory = static_cast<size_t>(slash - path) + 1;
    size_t nameLength = std::strlen(fileName);
    if (directory + nameLength >= size)
        return false;
    std::memcpy(path + directory, fileName, nameLength + 1);
    return true;
}

}  // namespace

CDynamicLibrary::~CDynamicLibrary()
{
    if (m_handle != nullptr)
        dlclose(m_handle);
}

bool CDynamicLibrary::Open(const char* fileName)
{
    // Once a library is open, later calls succeed without looking at fileName.
    if (m_handle != nullptr)
        return true;
    char path[PATH_MAX];
    // RTLD_NOW makes unresolved function references fail here, where the bare name can still be
    // tried, instead of at a later call.
    if (PathBesideModule(fileName, path, sizeof path))
        m_handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (m_handle == nullptr)
        m_handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
    return m_handle != nullptr;
}

void* CDynamicLibrary::Find(const char* name) const
{
    if (m_handle == nullptr)
        return nullptr;
    return dlsym(m_handle, name);
}
