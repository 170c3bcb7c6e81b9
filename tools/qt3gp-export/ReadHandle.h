// A file opened for reading, shared with other readers, read at given offsets. The
// handle keeps one position: a thread that reads needs a handle of its own.
#pragma once

#include "platform/win32.h"

#include <cstdint>
#include <string>

class CReadHandle {
public:
    explicit CReadHandle(const std::string& path);
    ~CReadHandle();
    CReadHandle(const CReadHandle&) = delete;
    CReadHandle& operator=(const CReadHandle&) = delete;

    bool Valid() const { return m_file != INVALID_HANDLE_VALUE; }
    uint64_t Length() const;
    // All length bytes or false, with the reason in GetLastError (ERROR_HANDLE_EOF for
    // a file that ends first).
    bool ReadAt(uint64_t offset, void* bytes, uint32_t length) const;

private:
    HANDLE m_file;
};
