#include "tools/qt3gp-export/ReadHandle.h"

#include "tools/qt3gp-export/WideText.h"

CReadHandle::CReadHandle(const std::string& path)
    : m_file(CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
{
}

CReadHandle::~CReadHandle()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
}

uint64_t CReadHandle::Length() const
{
    LARGE_INTEGER size = {};
    return GetFileSizeEx(m_file, &size) ? static_cast<uint64_t>(size.QuadPart) : 0;
}

bool CReadHandle::ReadAt(uint64_t offset, void* bytes, uint32_t length) const
{
    // A read given its position in an OVERLAPPED also posts a completion, a call to the
    // system more per read; a seek on the handle's own position costs none.
    LARGE_INTEGER position;
    position.QuadPart = static_cast<LONGLONG>(offset);
    DWORD read = 0;
    if (!SetFilePointerEx(m_file, position, nullptr, FILE_BEGIN) || !ReadFile(m_file, bytes, length, &read, nullptr))
        return false;
    if (read != length) {
        SetLastError(ERROR_HANDLE_EOF);
        return false;
    }
    return true;
}
