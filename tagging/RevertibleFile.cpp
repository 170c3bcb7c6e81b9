#include "tagging/RevertibleFile.h"

#include "platform/FileRangeCopy.h"
#include "utils/ByteOrder.h"

CRevertibleFile::~CRevertibleFile()
{
    Close();
}

void CRevertibleFile::Close()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    // Resetting the handle lets a second Close, such as the destructor's, do nothing.
    m_file = INVALID_HANDLE_VALUE;
}

bool CRevertibleFile::Open(const char* path)
{
    return OpenWith(path, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING);
}

bool CRevertibleFile::OpenForReading(const char* path)
{
    return OpenWith(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool CRevertibleFile::Create(const char* path)
{
    return OpenWith(path, GENERIC_READ | GENERIC_WRITE, 0, CREATE_NEW);
}

bool CRevertibleFile::OpenWith(const char* path, DWORD access, DWORD share, DWORD disposition)
{
    Close();
    m_file = CreateFileUtf8(path, access, share, disposition);
    if (m_file == INVALID_HANDLE_VALUE)
        return false;
    DWORD high = 0;
    SetLastError(ERROR_SUCCESS);
    DWORD low = GetFileSize(m_file, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != ERROR_SUCCESS) {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
        return false;
    }
    m_length = JoinPosition(low, static_cast<int32_t>(high));
    m_openedLength = m_length;
    return true;
}

bool CRevertibleFile::Seek(int64_t offset)
{
    uint32_t low = 0;
    int32_t high = 0;
    SplitPosition(offset, low, high);
    LONG distanceHigh = high;
    SetLastError(ERROR_SUCCESS);
    DWORD result = SetFilePointer(m_file, static_cast<LONG>(low), &distanceHigh, FILE_BEGIN);
    // The same ambiguity as in OpenWith: offset 0x1FFFFFFFF legitimately returns 0xFFFFFFFF.
    return result != INVALID_SET_FILE_POINTER || GetLastError() == ERROR_SUCCESS;
}

bool CRevertibleFile::ReadAt(int64_t offset, void* bytes, uint32_t length)
{
    DWORD read = 0;
    // ReadFile succeeds with fewer bytes at the end of the file, hence the count check.
    return Seek(offset) && ReadFile(m_file, bytes, length, &read, nullptr) && read == length;
}

bool CRevertibleFile::WriteAt(int64_t offset, const void* bytes, uint32_t length)
{
    DWORD written = 0;
    return Seek(offset) && WriteFile(m_file, bytes, length, &written, nullptr) && written == length;
}

bool CRevertibleFile::Overwrite(int64_t offset, const void* bytes, const void* before, uint32_t length)
{
    // A full table refuses before touching the file, since the change could not be undone.
    if (m_patchCount == kMaxPatches)
        return false;
    // Noted before writing: a failed write may still have changed some of the bytes.
    m_patches[m_patchCount++] = Patch{offset, before, length};
    return WriteAt(offset, bytes, length);
}

bool CRevertibleFile::Append(const void* bytes, uint32_t length)
{
    // Set before writing, because a failed append may still have lengthened the file; m_length
    // then stays put.
    m_appended = true;
    if (!WriteAt(m_length, bytes, length))
        return false;
    m_length += length;
    return true;
}

bool CRevertibleFile::AppendFrom(CRevertibleFile& from, int64_t offset, int64_t length)
{
    m_appended = true;
    if (!CopyFileRange(from.m_file, offset, m_file, m_length, length))
        return false;
    m_length += length;
    return true;
}

bool CRevertibleFile::Flush()
{
    return FlushFileBuffers(m_file) != FALSE;
}

bool CRevertibleFile::Cut(int64_t length)
{
    // SetEndOfFile cuts at the file pointer, so the seek must come first.
    if (!Seek(length) || !SetEndOfFile(m_file))
        return false;
    m_length = length;
    // Otherwise a later Revert would stretch the file back to its old length with meaningless
    // bytes.
    m_openedLength = length;
    m_cut = true;
    return true;
}

bool CRevertibleFile::Revert()
{
    bool whole = true;
    // Newest first matters when patches overlap: the oldest bytes are written last and win.
    while (m_patchCount > 0) {
        const Patch& patch = m_patches[--m_patchCount];
        // The write stands left of && so that one failure does not skip the remaining patches.
        whole = WriteAt(patch.offset, patch.before, patch.length) && whole;
    }
    if (m_appended) {
        whole = Seek(m_openedLength) && SetEndOfFile(m_file) && whole;
        m_appended = false;
        m_length = m_openedLength;
    }
    // The cut bytes are gone for good.
    return whole && !m_cut;
}
