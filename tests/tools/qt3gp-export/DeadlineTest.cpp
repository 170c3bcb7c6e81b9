// The deadline that bounds calls into the system's filters: a call that never returns
// ends the process with the exit code, after the reason and without the run's file; a
// call that returns in time, disarmed or armed anew, goes on.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "tools/qt3gp-export/Deadline.h"
#include "tools/qt3gp-export/WideText.h"

namespace {

// Named alike in the death test's child, which runs the test again up to the statement.
std::string ScratchFile(const char* name)
{
    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::string path = Utf8(folder) + name;
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    CloseHandle(file);
    return path;
}

bool Exists(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Held open by the writer, as the exporter holds the file it writes.
void HangWhileWriting(const std::string& path)
{
    HANDLE file = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    CDeadline deadline;
    deadline.Arm(300, "the parser gave no answer", path, 2);
    Sleep(INFINITE);
    CloseHandle(file);
}

TEST(DeadlineDeathTest, ACallThatNeverReturnsEndsTheProcessWithTheCodeAndWithoutTheFile)
{
    const std::string path = ScratchFile("qt3gp-deadline-hang");
    const ULONGLONG start = GetTickCount64();
    EXPECT_EXIT(HangWhileWriting(path), ::testing::ExitedWithCode(2), "qt3gp-export: the parser gave no answer");
    EXPECT_LT(GetTickCount64() - start, 30000u);
    EXPECT_FALSE(Exists(path)) << "the run's file is left";
    DeleteFileW(Wide(path).c_str());
}

TEST(Deadline, ACallThatReturnsInTimeGoesOn)
{
    const std::string path = ScratchFile("qt3gp-deadline-kept");
    {
        CDeadline deadline;
        for (int i = 0; i < 5; ++i) {
            deadline.Arm(400, "re-armed in time", path, 2);
            Sleep(100);
        }
        deadline.Disarm();
        Sleep(600);
        deadline.Arm(200, "armed and left", path, 2);
    }
    Sleep(400);
    EXPECT_TRUE(Exists(path)) << "a deadline met, disarmed or gone removed the file";
    DeleteFileW(Wide(path).c_str());
}

}  // namespace
