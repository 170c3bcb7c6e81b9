// A shared library opened at run time, looked for first in the directory of the module
// that holds this code (the DLL or program the binding is linked into), then through the
// system's own search. Closed with the object.
#pragma once

class CDynamicLibrary {
public:
    CDynamicLibrary() = default;
    CDynamicLibrary(const CDynamicLibrary&) = delete;
    CDynamicLibrary& operator=(const CDynamicLibrary&) = delete;
    virtual ~CDynamicLibrary();

    bool Open(const char* fileName);
    bool IsOpen() const { return m_handle != nullptr; }
    // The address of an exported symbol, or null.
    void* Find(const char* name) const;

private:
    void* m_handle = nullptr;
};
