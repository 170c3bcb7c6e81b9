// The file a tag write patches, through the Win32 file functions only: opened for reading
// and writing without sharing, read and written at 64-bit positions. It can put back what
// it changed when a later step fails: each overwrite keeps a pointer to the bytes it
// replaced, and appending remembers the length the file had. Putting back allocates
// nothing, so it works whatever made the step fail.
#pragma once

#include <cstdint>

#include "platform/win32.h"

class CRevertibleFile {
public:
    CRevertibleFile() = default;
    CRevertibleFile(const CRevertibleFile&) = delete;
    CRevertibleFile& operator=(const CRevertibleFile&) = delete;
    // Closes the file; nothing is put back.
    virtual ~CRevertibleFile();

    // Paths are UTF-8. Opens an existing file; false when it is missing, locked or not
    // accessible.
    bool Open(const char* path);
    // Opens an existing file to read only, sharing it with other readers.
    bool OpenForReading(const char* path);
    // Creates a new file; false when one of that name exists.
    bool Create(const char* path);
    void Close();
    int64_t Length() const { return m_length; }
    // True only when all length bytes were read.
    bool ReadAt(int64_t offset, void* bytes, uint32_t length);
    // Replaces length bytes inside the file. before holds what they were and must stay
    // valid until the file is closed or put back. A tag write overwrites at most three
    // places.
    bool Overwrite(int64_t offset, const void* bytes, const void* before, uint32_t length);
    bool Append(const void* bytes, uint32_t length);
    // Appends length bytes of another open file, from offset.
    bool AppendFrom(CRevertibleFile& from, int64_t offset, int64_t length);
    bool Flush();
    // Cuts the file to length and takes that as the state to put back: for bytes no
    // reader can use, left by an interrupted write.
    bool Cut(int64_t length);
    // Rewrites every overwritten place, newest first, and cuts off what was appended.
    // False when the file could not be put back whole, as after a Cut.
    bool Revert();

private:
    bool OpenWith(const char* path, DWORD access, DWORD share, DWORD disposition);
    bool Seek(int64_t offset);
    bool WriteAt(int64_t offset, const void* bytes, uint32_t length);

    struct Patch {
        int64_t offset;
        const void* before;
        uint32_t length;
    };
    static constexpr int kMaxPatches = 3;

    HANDLE m_file = INVALID_HANDLE_VALUE;
    int64_t m_length = 0;
    int64_t m_openedLength = 0;
    bool m_appended = false;
    bool m_cut = false;
    Patch m_patches[kMaxPatches] = {};
    int m_patchCount = 0;
};
