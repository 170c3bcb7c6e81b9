#include "tools/qt3gp-export/StagedOutput.h"

#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "tools/qt3gp-export/OutputFiles.h"
#include "tools/qt3gp-export/WideText.h"

namespace {

const wchar_t kPrefix[] = L"~qt3gp-export-";
constexpr size_t kPrefixLength = sizeof kPrefix / sizeof kPrefix[0] - 1;
constexpr size_t kDigits = 16;
const wchar_t kTemporarySuffix[] = L".tmp";
const wchar_t kLockSuffix[] = L".lock";
const wchar_t kRewriteSuffix[] = L".new";
constexpr int kNameAttempts = 100;

// The stem ("~qt3gp-export-" and the digits) of one of our names, or empty.
std::wstring OurStem(const std::wstring& name)
{
    if (name.compare(0, kPrefixLength, kPrefix) != 0 || name.size() < kPrefixLength + kDigits)
        return std::wstring();
    for (size_t i = kPrefixLength; i < kPrefixLength + kDigits; ++i)
        if (!std::iswxdigit(name[i]))
            return std::wstring();
    const std::wstring suffix = name.substr(kPrefixLength + kDigits);
    return suffix == kTemporarySuffix || suffix == kLockSuffix || suffix == kRewriteSuffix
               ? name.substr(0, kPrefixLength + kDigits)
               : std::wstring();
}

// Whether a live run holds the lock: it keeps it open without sharing.
bool IsHeld(const std::wstring& lock)
{
    HANDLE file = CreateFileW(lock.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(file);
    return false;
}

// What a run leaves: nothing written yet, or the start of a movie.
bool IsOurs(const std::wstring& temporary)
{
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    if (!GetFileAttributesExW(temporary.c_str(), GetFileExInfoStandard, &data) ||
        (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return false;
    return (data.nFileSizeHigh == 0 && data.nFileSizeLow == 0) || LooksLikeMovieFile(Utf8(temporary.c_str()));
}

std::wstring RandomDigits(int attempt)
{
    LARGE_INTEGER counter = {};
    QueryPerformanceCounter(&counter);
    const unsigned long long value = static_cast<unsigned long long>(counter.QuadPart) ^
                                     (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                                     (static_cast<unsigned long long>(attempt) * 0x9E3779B97F4A7C15ull);
    wchar_t digits[kDigits + 1];
    std::swprintf(digits, kDigits + 1, L"%016llx", value);
    return digits;
}

}  // namespace

CStagedOutput::~CStagedOutput()
{
    if (!m_temporary.empty() && !m_committed)
        DeleteFileW(Wide(m_temporary).c_str());
    if (!m_rewrite.empty())
        DeleteFileW(Wide(m_rewrite).c_str());
    if (m_lock != nullptr)
        CloseHandle(m_lock);
}

void CStagedOutput::RemoveStale(const std::wstring& folder)
{
    std::vector<std::wstring> stems;
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW((folder + kPrefix + L"*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return;
    do {
        const std::wstring stem = OurStem(found.cFileName);
        if (!stem.empty())
            stems.push_back(stem);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    for (const std::wstring& stem : stems) {
        const std::wstring lock = folder + stem + kLockSuffix;
        const std::wstring temporary = folder + stem + kTemporarySuffix;
        const std::wstring rewrite = folder + stem + kRewriteSuffix;
        if (IsHeld(lock))
            continue;
        if (IsOurs(temporary) && DeleteFileW(temporary.c_str()))
            ++m_staleRemoved;
        if (IsOurs(rewrite))
            DeleteFileW(rewrite.c_str());
        DeleteFileW(lock.c_str());
    }
}

bool CStagedOutput::Create(const std::string& output)
{
    std::string::size_type slash = output.find_last_of("\\/");
    const std::wstring folder = Wide(slash == std::string::npos ? std::string(".\\") : output.substr(0, slash + 1));
    RemoveStale(folder);
    // The same folder, so that the final move is a rename on one volume; the lock first,
    // so that no other run takes the temporary file for a killed run's.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::wstring stem = folder + kPrefix + RandomDigits(attempt);
        HANDLE lock = CreateFileW((stem + kLockSuffix).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (lock == INVALID_HANDLE_VALUE) {
            if (GetLastError() == ERROR_FILE_EXISTS)
                continue;
            return false;
        }
        HANDLE file = CreateFileW((stem + kTemporarySuffix).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            DWORD error = GetLastError();
            CloseHandle(lock);
            if (error == ERROR_FILE_EXISTS)
                continue;
            SetLastError(error);
            return false;
        }
        CloseHandle(file);
        m_lock = lock;
        m_output = output;
        m_temporary = Utf8((stem + kTemporarySuffix).c_str());
        m_rewrite = Utf8((stem + kRewriteSuffix).c_str());
        return true;
    }
    SetLastError(ERROR_FILE_EXISTS);
    return false;
}

bool CStagedOutput::TakeRewrite()
{
    return MoveFileExW(Wide(m_rewrite).c_str(), Wide(m_temporary).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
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
