#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

#include "platform/FileRangeCopy.h"
#include "platform/win32.h"
#include "platform/win32/FileFaults.h"

namespace {

std::string TempPath(const char* name)
{
    // The process id keeps test programs running at the same time apart. Within one process the
    // same name gives the same path, so each test uses a name of its own.
    return (::testing::TempDir() + name) + std::to_string(getpid());
}

// Bytes that differ from place to place, so a range copied from or to the wrong place shows.
char PatternByte(int64_t position)
{
    return static_cast<char>((static_cast<uint64_t>(position) * 2654435761u) >> 11);
}

bool WritePattern(HANDLE file, int64_t length)
{
    std::vector<char> block(1 << 20);
    for (int64_t done = 0; done < length;) {
        const DWORD part = static_cast<DWORD>(std::min<int64_t>(length - done, block.size()));
        for (DWORD i = 0; i < part; ++i)
            block[i] = PatternByte(done + i);
        DWORD written = 0;
        if (!WriteFile(file, block.data(), part, &written, nullptr) || written != part)
            return false;
        done += part;
    }
    return true;
}

HANDLE CreateScratch(const std::string& path)
{
    return CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

}  // namespace

TEST(Win32Events, SameNameGivesTheSameAutoResetEvent)
{
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, "Shared Test Event");
    HANDLE second = CreateEventA(nullptr, FALSE, FALSE, "Shared Test Event");
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // A timeout of 0 only polls. The event starts unsignalled, so this times out; after SetEvent
    // on the first handle the same poll succeeds, which shows that both handles reach one object.
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_TIMEOUT);
    SetEvent(first);
    EXPECT_EQ(WaitForSingleObject(second, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_TIMEOUT) << "auto-reset: one wait takes the signal";
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Win32Events, UnnamedEventsAreSeparateAndWaitsTimeOut)
{
    HANDLE first = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    HANDLE second = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    SetEvent(first);
    auto begin = std::chrono::steady_clock::now();
    // The first event is already signalled, so if the two unnamed events were one object this wait
    // would return at once instead of running its full 50 ms.
    EXPECT_EQ(WaitForSingleObject(second, 50), WAIT_TIMEOUT);
    EXPECT_GE(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(50));
    EXPECT_EQ(WaitForSingleObject(first, 0), WAIT_OBJECT_0);
    CloseHandle(first);
    CloseHandle(second);
}

TEST(Win32Events, ANamedEventEndsWithItsLastHandle)
{
    // Created signalled. If the object outlived its only handle, the next create would open it
    // still signalled and the wait below would succeed.
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, "Short Lived Event");
    CloseHandle(event);
    event = CreateEventA(nullptr, FALSE, FALSE, "Short Lived Event");
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

namespace {
// The flag is written before the return, so once the exit code reads 7 the write has been done.
DWORD WINAPI ReturnSeven(LPVOID flag)
{
    *static_cast<int*>(flag) = 1;
    return 7;
}
}  // namespace

TEST(Win32Threads, ASuspendedThreadRunsOnlyWhenResumed)
{
    int ran = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(nullptr, 0, ReturnSeven, &ran, CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    // Gives a thread that wrongly ignored CREATE_SUSPENDED time to run and set the flag.
    Sleep(30);
    EXPECT_EQ(ran, 0);
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended.
    EXPECT_EQ(ResumeThread(thread), 1u);
    DWORD code = 0;
    // Polls for about two seconds at least before giving up. A running thread reports STILL_ACTIVE
    // (259), which cannot be mistaken for 7.
    for (int i = 0; i < 1000 && GetExitCodeThread(thread, &code) && code != 7; ++i)
        Sleep(2);
    EXPECT_EQ(code, 7u);
    EXPECT_EQ(ran, 1);
    CloseHandle(thread);
}

TEST(Win32Files, ReadWriteSeekAndSizeBeyondFourGiB)
{
    std::string path = TempPath("win32-file");
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // The high half of a 64-bit offset: 1 with a low half of 16 means 4 GiB + 16. The argument
    // goes both ways, so it is set again before each seek.
    LONG high = 1;
    EXPECT_EQ(SetFilePointer(file, 16, &high, FILE_BEGIN), 16u);
    EXPECT_EQ(high, 1);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "moov", 4, &written, nullptr));
    EXPECT_EQ(written, 4u);
    DWORD sizeHigh = 0;
    // The write began at low offset 16 and added 4 bytes, so the low half is 20 and the high half
    // stays 1.
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 20u);
    EXPECT_EQ(sizeHigh, 1u);
    high = 1;
    SetFilePointer(file, 16, &high, FILE_BEGIN);
    char back[8] = {};
    DWORD read = 0;
    ASSERT_TRUE(ReadFile(file, back, sizeof back, &read, nullptr));
    EXPECT_EQ(read, 4u) << "a short read at the end of the file";
    EXPECT_EQ(std::string(back, 4), "moov");
    high = 0;
    // Cuts the file at the current position, from just over 4 GiB to 2 bytes; the high half of the
    // size must drop to 0 as well.
    SetFilePointer(file, 2, &high, FILE_BEGIN);
    ASSERT_TRUE(SetEndOfFile(file));
    EXPECT_EQ(GetFileSize(file, &sizeHigh), 2u);
    EXPECT_EQ(sizeHigh, 0u);
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(DeleteFileA(path.c_str()));
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

// The 64-bit forms on a file named in UTF-16, its name outside ASCII.
TEST(Win32Files, WideNamesAndSixtyFourBitPositions)
{
    const std::string path = TempPath("win32-\xE6\x97\xA5\xE6\x9C\xAC-");
    WCHAR wide[256] = {};
    ASSERT_GT(MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide, 256), 0);
    HANDLE file = CreateFileW(wide, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER distance = {(LONGLONG{1} << 32) + 16};
    LARGE_INTEGER reached = {};
    ASSERT_TRUE(SetFilePointerEx(file, distance, &reached, FILE_BEGIN));
    EXPECT_EQ(reached.QuadPart, distance.QuadPart);
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(file, "idx1", 4, &written, nullptr));
    LARGE_INTEGER size = {};
    ASSERT_TRUE(GetFileSizeEx(file, &size));
    EXPECT_EQ(size.QuadPart, distance.QuadPart + 4);
    EXPECT_FALSE(SetFilePointerEx(file, LARGE_INTEGER{-1}, nullptr, FILE_BEGIN));
    EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
    CloseHandle(file);
    EXPECT_TRUE(DeleteFileA(path.c_str())) << "the UTF-16 name is the UTF-8 one";
}

TEST(Win32Files, NoSharingRefusesASecondOpener)
{
    std::string path = TempPath("win32-locked");
    HANDLE first = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    WriteFile(first, "data", 4, nullptr, nullptr);
    // The first handle was opened with share mode 0, so even this same process is refused while it
    // stays open.
    HANDLE second = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(second, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(first, &high), 4u) << "a refused CREATE_ALWAYS truncates nothing";
    CloseHandle(first);
    HANDLE missing = CreateFileA((path + "-missing").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_EQ(missing, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    DeleteFileA(path.c_str());
}

TEST(Win32Files, AnArmedFaultFailsExactlyThatOperation)
{
    std::string path = TempPath("win32-fault");
    // Counting starts afresh here: the create is operation 1, "a" is 2, "b" is 3 and fails, "c" is
    // 4. The failed write counts too, hence a total of 4.
    win32::ArmFileFault(3);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "a", 1, nullptr, nullptr));
    EXPECT_FALSE(WriteFile(file, "b", 1, nullptr, nullptr));
    EXPECT_TRUE(WriteFile(file, "c", 1, nullptr, nullptr));
    EXPECT_EQ(win32::FileOperationCount(), 4);
    // Zero disarms the fault, so that neither the clean-up below nor a later test runs into it.
    win32::ArmFileFault(0);
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

TEST(Win32Files, AFaultArmedWithAndAfterFailsEveryLaterOperation)
{
    std::string path = TempPath("win32-fault-after");
    // The create is operation 1 and succeeds; from operation 2 on, the write, the flush and the
    // seek all fail.
    win32::ArmFileFault(2, true);
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(WriteFile(file, "a", 1, nullptr, nullptr));
    EXPECT_FALSE(FlushFileBuffers(file));
    EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    win32::ArmFileFault(0);
    DWORD high = 0;
    EXPECT_EQ(GetFileSize(file, &high), 0u) << "nothing was written";
    CloseHandle(file);
    DeleteFileA(path.c_str());
}

// Large ranges go past the page cache in aligned blocks; the cases put the ends of the
// range on and off the block grid, either side of the size that takes that path.
TEST(Win32Files, CopyFileRangeCopiesEveryByteWhereverTheRangeLies)
{
    constexpr int64_t kMiB = int64_t{1} << 20;
    const struct {
        int64_t offset, toOffset, length;
    } cases[] = {
        {1000, 333, 70 * kMiB + 123},
        {0, 0, 64 * kMiB},
        {4096, 8192, 64 * kMiB - 4096},
        {7, 4095, 64 * kMiB + 1},
        {5, 100, 3 * kMiB + 7},
    };
    const std::string sourcePath = TempPath("win32-range-source");
    const std::string targetPath = TempPath("win32-range-target");
    HANDLE source = CreateScratch(sourcePath);
    ASSERT_NE(source, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(WritePattern(source, 72 * kMiB));
    for (const auto& range : cases) {
        SCOPED_TRACE("from " + std::to_string(range.offset) + " to " + std::to_string(range.toOffset) + ", " +
                     std::to_string(range.length) + " bytes");
        HANDLE target = CreateScratch(targetPath);
        ASSERT_NE(target, INVALID_HANDLE_VALUE);
        const std::string before(static_cast<size_t>(range.toOffset), 'x');
        DWORD written = 0;
        ASSERT_TRUE(before.empty() || WriteFile(target, before.data(), static_cast<DWORD>(before.size()), &written, nullptr));
        ASSERT_TRUE(CopyFileRange(source, range.offset, target, range.toOffset, range.length));
        LARGE_INTEGER end = {range.toOffset + range.length};
        ASSERT_TRUE(SetFilePointerEx(target, end, nullptr, FILE_BEGIN));
        ASSERT_TRUE(WriteFile(target, "end", 3, &written, nullptr)) << "later writes take any place and size";
        LARGE_INTEGER size = {};
        ASSERT_TRUE(GetFileSizeEx(target, &size));
        ASSERT_EQ(size.QuadPart, range.toOffset + range.length + 3);
        ASSERT_TRUE(SetFilePointerEx(target, LARGE_INTEGER{}, nullptr, FILE_BEGIN));
        std::vector<char> back(static_cast<size_t>(size.QuadPart));
        DWORD read = 0;
        ASSERT_TRUE(ReadFile(target, back.data(), static_cast<DWORD>(back.size()), &read, nullptr));
        ASSERT_EQ(read, back.size());
        EXPECT_EQ(std::string(back.data(), before.size()), before);
        int64_t wrong = 0, firstWrong = -1;
        for (int64_t i = 0; i < range.length; ++i) {
            if (back[static_cast<size_t>(range.toOffset + i)] != PatternByte(range.offset + i)) {
                wrong += 1;
                firstWrong = firstWrong < 0 ? i : firstWrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "the first wrong byte at " << firstWrong << " of the range";
        EXPECT_EQ(std::string(back.data() + range.toOffset + range.length, 3), "end");
        CloseHandle(target);
    }
    // A source that ends inside the range is a failure, on either path.
    for (int64_t length : {72 * kMiB + 1, 80 * kMiB}) {
        HANDLE target = CreateScratch(targetPath);
        ASSERT_NE(target, INVALID_HANDLE_VALUE);
        EXPECT_FALSE(CopyFileRange(source, 0, target, 0, length)) << length;
        EXPECT_EQ(GetLastError(), ERROR_READ_FAULT) << length;
        CloseHandle(target);
    }
    CloseHandle(source);
    DeleteFileA(sourcePath.c_str());
    DeleteFileA(targetPath.c_str());
}

TEST(Win32Text, AnsiIsUtf8)
{
    // One ASCII letter, a two-byte character, the four-byte U+1F3B5 and a stray 0xFF. They become
    // 1 + 1 + 2 + 1 units, and the terminator makes 6, since a length of -1 converts it too.
    // U+1F3B5 less 0x10000 is 0xF3B5, which splits into the surrogates 0xD83C and 0xDFB5; the
    // invalid byte becomes U+FFFD.
    const char text[] = "A\xC3\xA9\xF0\x9F\x8E\xB5\xFF";
    WCHAR wide[16] = {};
    int count = MultiByteToWideChar(CP_ACP, 0, text, -1, wide, 16);
    ASSERT_EQ(count, 6);
    EXPECT_EQ(wide[0], u'A');
    EXPECT_EQ(wide[1], u'\u00E9');
    EXPECT_EQ(wide[2], 0xD83C);
    EXPECT_EQ(wide[3], 0xDFB5);
    EXPECT_EQ(wide[4], 0xFFFD);
    EXPECT_EQ(wide[5], 0);
    // With an output size of 0 nothing is written and the needed length comes back, terminator
    // included.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0), 6);
}

TEST(Win32Text, Utf16BackToUtf8)
{
    const WCHAR wide[] = {u'A', u'\u00E9', 0xD83C, 0xDFB5, 0xDC00, 0};
    char text[16] = {};
    int count = WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, sizeof text, nullptr, nullptr);
    ASSERT_EQ(count, 11);
    EXPECT_EQ(std::string(text), "A\xC3\xA9\xF0\x9F\x8E\xB5\xEF\xBF\xBD") << "a lone surrogate is U+FFFD";
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, nullptr, 0, nullptr, nullptr), 11);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, wide, -1, text, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}
