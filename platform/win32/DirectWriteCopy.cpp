#include "platform/win32/DirectWriteCopy.h"

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr size_t kPieceSize = size_t{32} << 20;
// Shorter, reading and writing hardly overlap.
constexpr int64_t kShortestRange = 2 * static_cast<int64_t>(kPieceSize);

// 0, or the errno of a failed read (ENODATA where the source ends first).
int ReadFully(int from, char* bytes, size_t size, off_t at)
{
    for (size_t got = 0; got < size;) {
        const ssize_t now = pread(from, bytes + got, size - got, at + static_cast<off_t>(got));
        if (now < 0 && errno == EINTR)
            continue;
        if (now < 0)
            return errno;
        if (now == 0)
            return ENODATA;
        got += static_cast<size_t>(now);
    }
    return 0;
}

// Reads the source one piece ahead of the writer: the reader fills one of two buffers
// while the writer empties the other.
class ReadAhead {
public:
    ReadAhead(int from, off_t in, int64_t length) : m_from(from), m_in(in), m_left(length) {}
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;
    // Stops the reader and waits for it.
    ~ReadAhead();

    // False when the buffers cannot be had.
    bool Start();
    // Waits for the next piece; null, with errno, when it could not be read.
    const char* Next(size_t& size);
    // The writer is done with the piece Next gave.
    void Release();

private:
    void Run();

    struct Piece {
        char* bytes = nullptr;
        size_t size = 0;
        bool full = false;
    };

    const int m_from;
    off_t m_in;
    int64_t m_left;
    Piece m_pieces[2];
    int m_writing = 0;
    int m_error = 0;
    bool m_stopping = false;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_thread;
};

ReadAhead::~ReadAhead()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    if (m_thread.joinable())
        m_thread.join();
    for (Piece& piece : m_pieces)
        std::free(piece.bytes);
}

bool ReadAhead::Start()
{
    for (Piece& piece : m_pieces) {
        piece.bytes = static_cast<char*>(std::aligned_alloc(win32::kDirectWriteAlignment, kPieceSize));
        if (piece.bytes == nullptr)
            return false;
    }
    m_thread = std::thread(&ReadAhead::Run, this);
    return true;
}

void ReadAhead::Run()
{
    for (int index = 0; m_left > 0; index ^= 1) {
        Piece& piece = m_pieces[index];
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_changed.wait(lock, [&] { return !piece.full || m_stopping; });
            if (m_stopping)
                return;
        }
        const size_t size = m_left < static_cast<int64_t>(kPieceSize) ? static_cast<size_t>(m_left) : kPieceSize;
        const int error = ReadFully(m_from, piece.bytes, size, m_in);
        // The source is being replaced: its pages give way at once, where a cache grown
        // by the whole range would make the system reclaim others' pages as it grows.
        posix_fadvise(m_from, m_in, static_cast<off_t>(size), POSIX_FADV_DONTNEED);
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_error = error;
            piece.size = size;
            piece.full = error == 0;
        }
        m_changed.notify_all();
        if (error != 0)
            return;
        m_in += static_cast<off_t>(size);
        m_left -= static_cast<int64_t>(size);
    }
}

const char* ReadAhead::Next(size_t& size)
{
    Piece& piece = m_pieces[m_writing];
    std::unique_lock<std::mutex> lock(m_mutex);
    // The reader goes in order and stops at its first error, which is then this piece's.
    m_changed.wait(lock, [&] { return piece.full || m_error != 0; });
    if (!piece.full) {
        errno = m_error;
        return nullptr;
    }
    size = piece.size;
    return piece.bytes;
}

void ReadAhead::Release()
{
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        m_pieces[m_writing].full = false;
    }
    m_changed.notify_all();
    m_writing ^= 1;
}

// Writes what the reader gives, and stops early, true, at the first write the target
// will not take direct.
bool WritePieces(ReadAhead& reader, int to, off_t& in, off_t& out, int64_t& length, int64_t whole)
{
    while (whole > 0) {
        size_t size = 0;
        const char* bytes = reader.Next(size);
        if (bytes == nullptr)
            return false;
        for (size_t put = 0; put < size;) {
            const ssize_t now = pwrite(to, bytes + put, size - put, out);
            if (now < 0 && errno == EINTR)
                continue;
            if (now < 0 && errno == EINVAL)
                return true;
            if (now <= 0)
                return false;
            put += static_cast<size_t>(now);
            in += now;
            out += now;
            length -= now;
            whole -= now;
        }
        reader.Release();
    }
    return true;
}

}  // namespace

namespace win32 {

bool CopyWritingDirect(int from, off_t& in, int to, off_t& out, int64_t& length)
{
    const int64_t whole = length / kDirectWriteAlignment * kDirectWriteAlignment;
    const int flags = fcntl(to, F_GETFL);
    if (whole < kShortestRange || out % kDirectWriteAlignment != 0 || flags < 0 ||
        fcntl(to, F_SETFL, flags | O_DIRECT) != 0)
        return true;
    bool ok = true;
    {
        ReadAhead reader(from, in, whole);
        ok = !reader.Start() || WritePieces(reader, to, in, out, length, whole);
    }
    // Whatever follows goes through the cache again.
    const bool restored = fcntl(to, F_SETFL, flags) == 0;
    return ok && restored;
}

}  // namespace win32
