#include "engine/PreviousOutput.h"

#include "platform/win32.h"

bool CPreviousOutput::SetAside(const char* path)
{
    Forget();
    // Opened for writing without truncating it: a file the run could not replace (read
    // only, or held by another) fails here, as it is.
    HANDLE file = CreateFileUtf8(path, GENERIC_WRITE, 0, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_FILE_NOT_FOUND;
    LARGE_INTEGER size = {};
    const bool empty = GetFileSizeEx(file, &size) && size.QuadPart == 0;
    CloseHandle(file);
    if (empty) {
        if (!DeleteFileUtf8(path))
            return false;
        m_path = path;
        m_wasEmpty = true;
        return true;
    }
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string aside = std::string(path) + ".qt3gp-old";
        if (attempt > 0)
            aside += "-" + std::to_string(attempt);
        if (MoveFileExUtf8(path, aside.c_str(), 0)) {
            m_path = path;
            m_aside = aside;
            return true;
        }
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS)
            return false;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

void CPreviousOutput::Restore()
{
    if (m_wasEmpty) {
        HANDLE file = CreateFileUtf8(m_path.c_str(), GENERIC_WRITE, 0, CREATE_ALWAYS);
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    } else if (!m_aside.empty()) {
        MoveFileExUtf8(m_aside.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING);
    }
    Forget();
}

void CPreviousOutput::Drop()
{
    if (!m_aside.empty())
        DeleteFileUtf8(m_aside.c_str());
    Forget();
}

void CPreviousOutput::Forget()
{
    m_path.clear();
    m_aside.clear();
    m_wasEmpty = false;
}
