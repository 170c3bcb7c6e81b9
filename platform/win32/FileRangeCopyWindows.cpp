// Windows copies a file range through memory only.
#include "platform/FileRangeCopy.h"

#include <new>

namespace {

constexpr DWORD kBlockSize = 8u << 20;

bool Seek(HANDLE file, int64_t offset)
{
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != FALSE;
}

}  // namespace

bool CopyFileRange(HANDLE from, int64_t offset, HANDLE to, int64_t toOffset, int64_t length)
{
    char* block = new (std::nothrow) char[kBlockSize];
    bool ok = block != nullptr && Seek(from, offset) && Seek(to, toOffset);
    while (ok && length > 0) {
        const DWORD part = length < kBlockSize ? static_cast<DWORD>(length) : kBlockSize;
        DWORD read = 0, written = 0;
        ok = ReadFile(from, block, part, &read, nullptr) && read == part &&
             WriteFile(to, block, part, &written, nullptr) && written == part;
        length -= part;
    }
    delete[] block;
    return ok;
}
