#include "qtml/file/OutputFile.h"

#include <windows.h>

#include "platform/WidePath.h"

namespace {

// WriteFile and ReadFile take 32-bit lengths; large chunks go in slices.
constexpr size_t kSlice = 1u << 30;

bool Seek(HANDLE file, uint64_t position)
{
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(file, to, nullptr, FILE_BEGIN) != 0;
}

bool ReadFully(HANDLE file, uint8_t* bytes, size_t size)
{
    while (size > 0) {
        DWORD slice = static_cast<DWORD>(size < kSlice ? size : kSlice);
        DWORD got = 0;
        // A read that succeeds with zero bytes has met the end of the file, a failure here because
        // bytes are still wanted.
        if (!ReadFile(file, bytes, slice, &got, nullptr) || got == 0)
            return false;
        bytes += got;
        size -= got;
    }
    return true;
}

}  // namespace

bool COutputFile::WriteFully(uint64_t position, const void* data, size_t size)
{
    HANDLE file = static_cast<HANDLE>(m_file);
    if (file == nullptr)
        return false;
    if (!Seek(file, position))
        return Failed(GetLastError());
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        DWORD slice = static_cast<DWORD>(size < kSlice ? size : kSlice);
        DWORD written = 0;
        if (!WriteFile(file, bytes, slice, &written, nullptr) || written == 0) {
            const DWORD error = written == 0 && GetLastError() == ERROR_SUCCESS ? ERROR_WRITE_FAULT : GetLastError();
            m_diskFull = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
            return Failed(error);
        }
        bytes += written;
        size -= written;
    }
    return true;
}

COutputFile::~COutputFile()
{
    Close();
}

bool COutputFile::Failed(uint32_t error)
{
    if (m_error == 0)
        m_error = error;
    return false;
}

void COutputFile::PassToCaller(uint32_t error)
{
    SetLastError(error);
}

bool COutputFile::Create(const char* path)
{
    Close();
    m_error = 0;
    const std::wstring wide = WidePath(path);
    if (wide.empty())
        return Failed(ERROR_INVALID_NAME);
    // Shared for deleting only: a host that gives up on a run can still remove the file.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return Failed(GetLastError());
    m_file = file;
    m_end = 0;
    m_diskFull = false;
    return true;
}

bool COutputFile::Append(const void* bytes, size_t size)
{
    if (!WriteFully(m_end, bytes, size))
        return false;
    m_end += size;
    return true;
}

bool COutputFile::WriteAt(uint64_t position, const void* bytes, size_t size)
{
    return WriteFully(position, bytes, size);
}

bool COutputFile::ReadAt(uint64_t position, void* bytes, size_t size)
{
    HANDLE file = static_cast<HANDLE>(m_file);
    if (file == nullptr)
        return false;
    return (Seek(file, position) && ReadFully(file, static_cast<uint8_t*>(bytes), size)) ||
           Failed(GetLastError() != ERROR_SUCCESS ? GetLastError() : ERROR_HANDLE_EOF);
}

bool COutputFile::Discard(const char* path)
{
    Close();
    const std::wstring wide = WidePath(path);
    return !wide.empty() && DeleteFileW(wide.c_str()) != 0;
}

bool COutputFile::Close()
{
    if (m_file == nullptr)
        return true;
    bool closed = CloseHandle(static_cast<HANDLE>(m_file)) != 0 || Failed(GetLastError());
    m_file = nullptr;
    return closed;
}
