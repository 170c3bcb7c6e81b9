#include "tools/qt3gp-export/OutputFiles.h"

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "tools/qt3gp-export/WideText.h"

namespace {

// A handle that reads nothing but lets the file be identified, whoever else has it open.
HANDLE OpenToIdentify(const std::string& path)
{
    // Without FILE_FLAG_BACKUP_SEMANTICS a folder could not be opened, and so not compared.
    return CreateFileW(Wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

}  // namespace

std::string FullPath(const std::string& path)
{
    const std::wstring wide = Wide(path);
    DWORD length = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    std::wstring full(length, L'\0');
    if (length == 0 || (length = GetFullPathNameW(wide.c_str(), length, &full[0], nullptr)) == 0 ||
        length >= full.size())
        return path;
    full.resize(length);
    // A path past the short limit reaches the system's wide calls only in the long form;
    // the margin is for the temporary files' names beside it, which may be longer.
    if (full.size() + 40 < MAX_PATH || full.compare(0, 4, L"\\\\?\\") == 0)
        return Utf8(full.c_str());
    if (full.compare(0, 2, L"\\\\") == 0)
        return Utf8((L"\\\\?\\UNC\\" + full.substr(2)).c_str());
    return Utf8((L"\\\\?\\" + full).c_str());
}

bool IsSameFile(const std::string& first, const std::string& second)
{
    HANDLE a = OpenToIdentify(first);
    if (a == INVALID_HANDLE_VALUE)
        return false;
    HANDLE b = OpenToIdentify(second);
    if (b == INVALID_HANDLE_VALUE) {
        CloseHandle(a);
        return false;
    }
    BY_HANDLE_FILE_INFORMATION infoA = {}, infoB = {};
    bool same;
    // Volume serial and file index together identify a file, and both handles stay open here
    // because an index may be reused once its file is gone. If the system cannot supply them, full
    // names are compared without case, which does not recognise links.
    if (GetFileInformationByHandle(a, &infoA) && GetFileInformationByHandle(b, &infoB))
        same = infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
               infoA.nFileIndexHigh == infoB.nFileIndexHigh && infoA.nFileIndexLow == infoB.nFileIndexLow;
    else
        same = lstrcmpiW(Wide(FullPath(first)).c_str(), Wide(FullPath(second)).c_str()) == 0;
    CloseHandle(a);
    CloseHandle(b);
    return same;
}

bool LooksLikeMovieFile(const std::string& path)
{
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    char header[8] = {};
    DWORD read = 0;
    // Reading a file shorter than 8 bytes still succeeds, so the count has to be checked too.
    bool whole = ReadFile(file, header, sizeof header, &read, nullptr) && read == sizeof header;
    CloseHandle(file);
    if (!whole)
        return false;
    // The type follows the 4-byte size and has no terminator, hence memcmp on exactly four bytes.
    for (const char* type : {"ftyp", "moov", "mdat", "free", "skip", "wide"})
        if (std::memcmp(header + 4, type, 4) == 0)
            return true;
    return false;
}

bool IsReadableFile(const std::string& path, std::string& reason)
{
    // Folders are sorted out first, since opening one below would fail with a misleading access
    // error. INVALID_FILE_ATTRIBUTES has every bit set, the folder bit included, so it is
    // excluded; a missing file then gets its reason from CreateFileW.
    DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        reason = "it is a folder";
        return false;
    }
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = SystemMessage(GetLastError());
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info = {};
    bool known = GetFileInformationByHandle(file, &info) != FALSE;
    // Saved before CloseHandle can replace it.
    DWORD error = GetLastError();
    CloseHandle(file);
    // Both halves of the size are tested: a file of exactly 4 GiB has a low half of 0.
    if (!known)
        reason = SystemMessage(error);
    else if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0)
        reason = "the file is empty";
    else
        return true;
    return false;
}

bool ConfirmReplace(const std::string& path)
{
    HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    if (input == INVALID_HANDLE_VALUE || input == nullptr || !GetConsoleMode(input, &mode))
        return false;
    std::fprintf(stderr, "qt3gp-export: %s exists; replace it? [y/N] ", path.c_str());
    std::fflush(stderr);
    wchar_t answer[64] = {};
    DWORD read = 0;
    if (!ReadConsoleW(input, answer, 63, &read, nullptr))
        return false;
    return read > 0 && (answer[0] == L'y' || answer[0] == L'Y');
}

std::string SystemMessage(unsigned long error)
{
    char text[256] = {};
    // No arguments are passed, so inserts such as %1 must stay as plain text.
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr) == 0)
        std::snprintf(text, sizeof text, "error %lu", error);
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}
