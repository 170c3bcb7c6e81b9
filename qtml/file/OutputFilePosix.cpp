#include "qtml/file/OutputFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

int Descriptor(void* file)
{
    return static_cast<int>(reinterpret_cast<intptr_t>(file)) - 1;
}

bool ReadFully(int fd, uint8_t* bytes, size_t size, uint64_t position)
{
    while (size > 0) {
        ssize_t got = pread(fd, bytes, size, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        // Zero is the end of the file: a range that runs past it fails instead of giving a short
        // count.
        if (got <= 0)
            return false;
        bytes += got;
        size -= static_cast<size_t>(got);
        position += static_cast<uint64_t>(got);
    }
    return true;
}

}  // namespace

bool COutputFile::WriteFully(uint64_t position, const void* data, size_t size)
{
    if (m_file == nullptr)
        return false;
    const int fd = Descriptor(m_file);
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    while (size > 0) {
        ssize_t written = pwrite(fd, bytes, size, static_cast<off_t>(position));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            m_diskFull = written < 0 && errno == ENOSPC;
            return Failed(written < 0 ? static_cast<uint32_t>(errno) : EIO);
        }
        bytes += written;
        size -= static_cast<size_t>(written);
        position += static_cast<uint64_t>(written);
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
    errno = static_cast<int>(error);
}

bool COutputFile::Create(const char* path)
{
    Close();
    m_error = 0;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return Failed(static_cast<uint32_t>(errno));
    // The descriptor is kept one up, so that null means no file.
    m_file = reinterpret_cast<void*>(static_cast<intptr_t>(fd) + 1);
    m_end = 0;
    m_diskFull = false;
    return true;
}

bool COutputFile::Append(const void* bytes, size_t size)
{
    // A failed write leaves m_end where it was, so the next Append starts at the same place, over
    // any partial bytes.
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
    if (m_file == nullptr)
        return false;
    return ReadFully(Descriptor(m_file), static_cast<uint8_t*>(bytes), size, position) ||
           Failed(errno != 0 ? static_cast<uint32_t>(errno) : EIO);
}

bool COutputFile::Discard(const char* path)
{
    Close();
    return unlink(path) == 0;
}

bool COutputFile::Close()
{
    if (m_file == nullptr)
        return true;
    // Space may run out only when the last data is flushed at the close.
    bool closed = close(Descriptor(m_file)) == 0;
    if (!closed && errno == ENOSPC)
        m_diskFull = true;
    if (!closed)
        Failed(static_cast<uint32_t>(errno));
    m_file = nullptr;
    return closed;
}
