/*
 * Builds scratch paths from the temporary directory, the process id and a caller's name; the
 * folder class passes the running test's name through the same function.
 */
#include "tests/support/ScratchFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace {

std::string TemporaryDirectory()
{
    std::error_code error;
    std::filesystem::path path = std::filesystem::temp_directory_path(error);
    return error ? std::string("/tmp") : path.string();
}

}  // namespace

std::string ScratchPath(const std::string& name)
{
    return TemporaryDirectory() + "/qt3gp-" + std::to_string(getpid()) + "-" + name;
}

CScratchFolder::CScratchFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = test == nullptr ? "run" : std::string(test->test_suite_name()) + "-" + test->name();
    // Parameterized tests carry slashes in their names, and each would add a directory level:
    // "Layouts/Mp4Faults" becomes "Layouts-Mp4Faults".
    for (char& c : name)
        c = c == '/' ? '-' : c;
    m_path = ScratchPath(name);
    std::error_code error;
    // The path depends only on process and test, so a second folder made in the same test empties
    // the first.
    std::filesystem::remove_all(m_path, error);
    std::filesystem::create_directories(m_path, error);
}

CScratchFolder::~CScratchFolder()
{
    std::error_code error;
    std::filesystem::remove_all(m_path, error);
}

std::string CScratchFolder::File(const std::string& name) const
{
    return m_path + "/" + name;
}
