/*
 * Gives the count set by a test if there is one, else the machine's processor count.
 */
#include "qtml/export/ExportThreads.h"

#include <atomic>
#include <thread>

namespace {

std::atomic<int> g_countForTests{0};

}  // namespace

int CExportThreads::Count()
{
    const int set = g_countForTests.load();
    if (set > 0)
        return set;
    // May be 0 when the count cannot be told.
    const unsigned machine = std::thread::hardware_concurrency();
    return machine > 0 ? static_cast<int>(machine) : 1;
}

void CExportThreads::SetCountForTests(int count)
{
    g_countForTests = count > 0 ? count : 0;
}
