// Files on POSIX descriptors. A share mode of 0 takes an exclusive lock, so a second
// opener (in this process or another) is refused as Win32 refuses it.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cerrno>
#include <climits>
#include <memory>
#include <new>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/FileRangeCopy.h"
#include "platform/win32/DirectWriteCopy.h"
#include "platform/win32/FileFaults.h"
#include "platform/win32/HandleObject.h"

namespace {

// Carries out the Win32 file calls with open, flock, read, write, lseek and their kin. CreateFileA
// wraps a descriptor in a FileHandle, and the calls that take a handle get it back through
// FileFrom. Operations other than DeleteFileA also pass through InjectedFault, which numbers them
// and can fail a chosen one. The counter and fault settings are shared by the whole process, so
// the numbering is predictable only while one thread does file work.
std::atomic<int> operationCount{0};
std::atomic<int> failingOperation{0};
std::atomic<bool> failingAfter{false};

// Draws the next number for this call and tells whether it must fail. With failAt 3, calls 1 and 2
// pass and call 3 fails; call 4 passes unless andAfter was set.
bool InjectedFault()
{
    // Keep the drawn number in a local: reading operationCount again could return one drawn by
    // another thread.
    int number = ++operationCount;
    if (failingOperation != 0 && (number == failingOperation || (failingAfter && number > failingOperation))) {
        win32::SetError(ERROR_WRITE_FAULT);
        return true;
    }
    return false;
}

// Maps errno to a Win32 code. EWOULDBLOCK is what a non-blocking flock reports when another opener
// holds a conflicting lock, hence the sharing violation.
DWORD ErrorFromErrno(int error)
{
    switch (error) {
    case ENOENT:
    case ENOTDIR:
        return ERROR_FILE_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS:
        return ERROR_ACCESS_DENIED;
    case EEXIST:
        return ERROR_FILE_EXISTS;
    case EWOULDBLOCK:
        return ERROR_SHARING_VIOLATION;
    case ENOMEM:
        return ERROR_NOT_ENOUGH_MEMORY;
    case ENOSPC:
        return ERROR_DISK_FULL;
    default:
        return ERROR_WRITE_FAULT;
    }
}

// Owns the descriptor. Closing it also releases the flock, because the lock lasts as long as the
// open file description does.
class FileHandle : public win32::HandleObject {
public:
    explicit FileHandle(int descriptor) : descriptor(descriptor) {}
    ~FileHandle() override { close(descriptor); }
    const int descriptor;
};

// Returns null for a null or invalid handle and, through the dynamic_cast in HandleAs, for an
// event or thread handle. The error is already set then, so callers just return their failure
// value.
FileHandle* FileFrom(HANDLE file)
{
    FileHandle* handle = win32::HandleAs<FileHandle>(file);
    if (handle == nullptr)
        win32::SetError(ERROR_INVALID_HANDLE);
    return handle;
}

}  // namespace

namespace win32 {
// The three values are stored one after another, not as a unit, so arm a fault while no other
// thread is using files.
void ArmFileFault(int failAt, bool andAfter)
{
    operationCount = 0;
    failingOperation = failAt;
    failingAfter = andAfter;
}

int FileOperationCount()
{
    return operationCount;
}
}  // namespace win32

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES, DWORD disposition, DWORD,
                   HANDLE)
{
    if (InjectedFault())
        return INVALID_HANDLE_VALUE;
    if (path == nullptr) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Keeps the descriptor out of programs started with exec, which would otherwise go on holding
    // the lock after this process closed the file.
    int flags = O_CLOEXEC;
    if ((access & GENERIC_READ) && (access & GENERIC_WRITE))
        flags |= O_RDWR;
    else if (access & GENERIC_WRITE)
        flags |= O_WRONLY;
    else
        flags |= O_RDONLY;
    switch (disposition) {
    case CREATE_NEW:
        flags |= O_CREAT | O_EXCL;
        break;
    case CREATE_ALWAYS:
        flags |= O_CREAT | O_TRUNC;
        break;
    case OPEN_ALWAYS:
        flags |= O_CREAT;
        break;
    case OPEN_EXISTING:
        break;
    default:
        win32::SetError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    // Truncation waits until the lock is ours, so a refused open changes nothing.
    bool truncate = (flags & O_TRUNC) != 0;
    // The mode matters only when the file is created, and the process umask narrows it.
    int descriptor = open(path, flags & ~O_TRUNC, 0666);
    if (descriptor < 0) {
        win32::SetError(ErrorFromErrno(errno));
        return INVALID_HANDLE_VALUE;
    }
    // LOCK_NB makes a conflict fail at once instead of waiting. Any nonzero share mode takes the
    // shared lock, so two opens with FILE_SHARE_READ coexist, while an open with 0 is refused
    // beside either. The lock is advisory: it does not stop a program that never calls flock.
    if (flock(descriptor, (shareMode == 0 ? LOCK_EX : LOCK_SH) | LOCK_NB) != 0 ||
        (truncate && ftruncate(descriptor, 0) != 0)) {
        // Translate errno before close, which may overwrite it.
        win32::SetError(ErrorFromErrno(errno));
        close(descriptor);
        return INVALID_HANDLE_VALUE;
    }
    // Convert to HandleObject* before the pointer becomes a void*, because HandleAs and
    // CloseHandle cast it back to exactly that type.
    return static_cast<win32::HandleObject*>(new FileHandle(descriptor));
}

HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES attributes, DWORD disposition,
                   DWORD flags, HANDLE templateFile)
{
    const int length = path != nullptr ? WideCharToMultiByte(CP_UTF8, 0, path, -1, nullptr, 0, nullptr, nullptr) : 0;
    if (length <= 0) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::string name(static_cast<size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, path, -1, &name[0], length, nullptr, nullptr);
    return CreateFileA(name.c_str(), access, shareMode, attributes, disposition, flags, templateFile);
}

// Loops because read may return less than asked. End of file is no error: asking for 100 bytes
// with 30 left returns TRUE with *read at 30, and the next call returns TRUE with 0.
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD toRead, LPDWORD read, void*)
{
    // Stays 0 on every failure, even when a later pass of the loop fails after earlier bytes have
    // moved the file position.
    if (read != nullptr)
        *read = 0;
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    DWORD total = 0;
    while (total < toRead) {
        ssize_t got = ::read(handle->descriptor, static_cast<char*>(buffer) + total, toRead - total);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            win32::SetError(ERROR_READ_FAULT);
            return FALSE;
        }
        if (got == 0)
            break;
        total += static_cast<DWORD>(got);
    }
    if (read != nullptr)
        *read = total;
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD toWrite, LPDWORD written, void*)
{
    if (written != nullptr)
        *written = 0;
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    DWORD total = 0;
    while (total < toWrite) {
        ssize_t put = ::write(handle->descriptor, static_cast<const char*>(buffer) + total, toWrite - total);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            win32::SetError(ErrorFromErrno(errno));
            // Report what was accepted before the failure, for instance 4096 of 10000 bytes when
            // the disk fills up.
            if (written != nullptr)
                *written = total;
            return FALSE;
        }
        total += static_cast<DWORD>(put);
    }
    if (written != nullptr)
        *written = total;
    return TRUE;
}

DWORD SetFilePointer(HANDLE file, LONG distanceLow, PLONG distanceHigh, DWORD method)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return INVALID_SET_FILE_POINTER;
    // Join the halves as unsigned values, or a low half with its top bit set would be
    // sign-extended over the high one. High 1 with low 0x80000000 gives 0x180000000; high -1 with
    // low -16 gives -16.
    int64_t distance = distanceHigh != nullptr
                           ? static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                                  static_cast<uint32_t>(distanceLow))
                           : distanceLow;
    int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    off_t position = lseek(handle->descriptor, static_cast<off_t>(distance), whence);
    if (position < 0) {
        win32::SetError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh == nullptr && position > LONG_MAX) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return INVALID_SET_FILE_POINTER;
    }
    if (distanceHigh != nullptr)
        *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(position) >> 32);
    // A valid low half can equal INVALID_SET_FILE_POINTER, so success clears the error to let the
    // caller tell the two apart.
    win32::SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(position & 0xFFFFFFFFu);
}

DWORD GetFileSize(HANDLE file, LPDWORD sizeHigh)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return INVALID_FILE_SIZE;
    struct stat status;
    if (fstat(handle->descriptor, &status) != 0) {
        win32::SetError(ERROR_READ_FAULT);
        return INVALID_FILE_SIZE;
    }
    uint64_t size = static_cast<uint64_t>(status.st_size);
    if (sizeHigh != nullptr)
        *sizeHigh = static_cast<DWORD>(size >> 32);
    win32::SetError(ERROR_SUCCESS);
    return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL SetFilePointerEx(HANDLE file, LARGE_INTEGER distance, PLARGE_INTEGER position, DWORD method)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    int whence = method == FILE_CURRENT ? SEEK_CUR : method == FILE_END ? SEEK_END : SEEK_SET;
    off_t reached = lseek(handle->descriptor, static_cast<off_t>(distance.QuadPart), whence);
    if (reached < 0) {
        win32::SetError(errno == EINVAL ? ERROR_NEGATIVE_SEEK : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (position != nullptr)
        position->QuadPart = reached;
    return TRUE;
}

BOOL GetFileSizeEx(HANDLE file, PLARGE_INTEGER size)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    struct stat status;
    if (size == nullptr || fstat(handle->descriptor, &status) != 0) {
        win32::SetError(size == nullptr ? ERROR_INVALID_PARAMETER : ERROR_READ_FAULT);
        return FALSE;
    }
    size->QuadPart = status.st_size;
    return TRUE;
}

// Cuts or extends the file to the current position, so callers move there with SetFilePointer
// first. A stretch added past the old end reads as zeros.
BOOL SetEndOfFile(HANDLE file)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    off_t position = lseek(handle->descriptor, 0, SEEK_CUR);
    if (position < 0 || ftruncate(handle->descriptor, position) != 0) {
        win32::SetError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

namespace {

// Through the page cache: in the kernel where it can copy between these files, otherwise
// through memory.
bool CopyThroughCache(int source, off_t& in, int target, off_t& out, int64_t length)
{
    // In pieces, so that no one call holds the file system for long.
    constexpr size_t kPiece = size_t{64} << 20;
    while (length > 0) {
        const size_t piece = length < static_cast<int64_t>(kPiece) ? static_cast<size_t>(length) : kPiece;
        ssize_t copied = copy_file_range(source, &in, target, &out, piece, 0);
        if (copied < 0 && errno == EINTR)
            continue;
        if (copied < 0 && (errno == EXDEV || errno == ENOSYS || errno == EOPNOTSUPP || errno == EINVAL))
            break;
        if (copied <= 0) {
            win32::SetError(copied == 0 ? ERROR_READ_FAULT : ErrorFromErrno(errno));
            return false;
        }
        length -= copied;
    }
    // Where the kernel cannot copy between these files: through memory.
    constexpr size_t kBlock = size_t{8} << 20;
    std::unique_ptr<char[]> block(length > 0 ? new (std::nothrow) char[kBlock] : nullptr);
    if (length > 0 && block == nullptr) {
        win32::SetError(ERROR_NOT_ENOUGH_MEMORY);
        return false;
    }
    while (length > 0) {
        const size_t part = length < static_cast<int64_t>(kBlock) ? static_cast<size_t>(length) : kBlock;
        ssize_t got = pread(source, block.get(), part, in);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            win32::SetError(ERROR_READ_FAULT);
            return false;
        }
        for (ssize_t put = 0; put < got;) {
            ssize_t now = pwrite(target, block.get() + put, static_cast<size_t>(got - put), out + put);
            if (now < 0 && errno == EINTR)
                continue;
            if (now <= 0) {
                win32::SetError(ErrorFromErrno(errno));
                return false;
            }
            put += now;
        }
        in += got;
        out += got;
        length -= got;
    }
    return true;
}

}  // namespace

bool CopyFileRange(HANDLE from, int64_t offset, HANDLE to, int64_t toOffset, int64_t length)
{
    FileHandle* source = FileFrom(from);
    FileHandle* target = FileFrom(to);
    if (source == nullptr || target == nullptr || InjectedFault())
        return false;
    off_t in = static_cast<off_t>(offset), out = static_cast<off_t>(toOffset);
    // Through the cache up to the first aligned place in the target, from there whole
    // blocks written direct, and the rest through the cache.
    const int64_t head = std::min<int64_t>(length, (win32::kDirectWriteAlignment - out % win32::kDirectWriteAlignment) %
                                                       win32::kDirectWriteAlignment);
    int64_t rest = length - head;
    if (!CopyThroughCache(source->descriptor, in, target->descriptor, out, head))
        return false;
    if (!win32::CopyWritingDirect(source->descriptor, in, target->descriptor, out, rest)) {
        win32::SetError(errno == ENODATA ? ERROR_READ_FAULT : ErrorFromErrno(errno));
        return false;
    }
    return CopyThroughCache(source->descriptor, in, target->descriptor, out, rest);
}

// WriteFile only hands bytes to the kernel; fsync asks for them to reach the device. Flush a new
// file before MoveFileExA puts it in place of an old one.
BOOL FlushFileBuffers(HANDLE file)
{
    FileHandle* handle = FileFrom(file);
    if (handle == nullptr || InjectedFault())
        return FALSE;
    if (fsync(handle->descriptor) != 0) {
        win32::SetError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

BOOL MoveFileExA(LPCSTR from, LPCSTR to, DWORD flags)
{
    if (InjectedFault())
        return FALSE;
    if (from == nullptr || to == nullptr) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat existing;
    // rename replaces an existing target without asking, so the target has to be looked for first
    // when replacing was not requested.
    if (!(flags & MOVEFILE_REPLACE_EXISTING) && stat(to, &existing) == 0) {
        win32::SetError(ERROR_FILE_EXISTS);
        return FALSE;
    }
    if (rename(from, to) != 0) {
        win32::SetError(ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}

// Takes no number from InjectedFault, so it works while a fault is armed and does not shift the
// count. Open handles do not block it: the name goes at once, the data when the last descriptor
// closes.
BOOL DeleteFileA(LPCSTR path)
{
    if (path == nullptr || unlink(path) != 0) {
        win32::SetError(path == nullptr ? ERROR_INVALID_PARAMETER : ErrorFromErrno(errno));
        return FALSE;
    }
    return TRUE;
}
