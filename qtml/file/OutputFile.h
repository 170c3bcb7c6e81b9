// The file the exporter writes: created fresh, written front to back, with the odd
// write at an earlier position to fill in a header, and read back when the media data
// moves to make room for the movie box in front of it. Positions are 64-bit.
#pragma once

#include <cstddef>
#include <cstdint>

class COutputFile {
public:
    COutputFile() = default;
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;
    ~COutputFile();

    // Creates the file, replacing one of the same name.
    bool Create(const char* path);
    bool Append(const void* bytes, size_t size);
    bool WriteAt(uint64_t position, const void* bytes, size_t size);
    // False unless all size bytes were read.
    bool ReadAt(uint64_t position, void* bytes, size_t size);
    uint64_t End() const { return m_end; }
    bool Close();
    // Closes the file and deletes it: a file the export could not complete has no
    // movie box, and no reader opens it.
    bool Discard(const char* path);
    // Whether a write failed because the volume was full, so the caller can say so.
    bool DiskFull() const { return m_diskFull; }
    // The system's error of the first call that failed (a Win32 error; errno
    // elsewhere), 0 while none did: what the exporter's caller hears of an ioErr.
    uint32_t Error() const { return m_error; }
    // Makes error the calling thread's last error (errno elsewhere), where the caller of
    // an export that answers ioErr reads it.
    static void PassToCaller(uint32_t error);

private:
    bool WriteFully(uint64_t position, const void* bytes, size_t size);
    bool Failed(uint32_t error);

    void* m_file = nullptr;
    uint64_t m_end = 0;
    bool m_diskFull = false;
    uint32_t m_error = 0;
};
