#include "tools/qt3gp-export/StagedOutput.h"

#include <windows.h>

#include "tools/qt3gp-export/WideText.h"

CStagedOutput::~CStagedOutput()
{
    if (!m_temporary.empty() && !m_committed)
        DeleteFileW(Wide(m_temporary).c_str());
}

bool CStagedOutput::Create(const std::string& output)
{
    std::string::size_type slash = output.find_last_of("\\/");
    std::string folder = slash == std::string::npos ? std::string(".") : output.substr(0, slash + 1);
    wchar_t temporary[MAX_PATH];
    // The same folder, so that the final move is a rename on one volume.
    if (GetTempFileNameW(Wide(folder).c_str(), L"q3g", 0, temporary) == 0)
        return false;
    m_output = output;
    m_temporary = Utf8(temporary);
    return true;
}

bool CStagedOutput::Commit(bool replace)
{
    HANDLE file = CreateFileW(Wide(m_temporary).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    // The data must be on the disk before the name points at it.
    BOOL flushed = FlushFileBuffers(file);
    DWORD error = GetLastError();
    CloseHandle(file);
    if (!flushed) {
        SetLastError(error);
        return false;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(Wide(m_temporary).c_str(), Wide(m_output).c_str(), flags))
        return false;
    m_committed = true;
    return true;
}
