#include "tools/qt3gp-export/Interruption.h"

#include <windows.h>

namespace {

// The system calls the handler on a thread of its own, with no context to pass.
HANDLE requested = nullptr;
HANDLE done = nullptr;
// Set by the batch that started this process, if one did.
HANDLE batchStop = nullptr;

// Less than the time the system grants a closing console.
constexpr DWORD kCloseWaitMs = 4000;

BOOL WINAPI OnConsoleControl(DWORD type)
{
    SetEvent(requested);
    if (type != CTRL_C_EVENT && type != CTRL_BREAK_EVENT)
        WaitForSingleObject(done, kCloseWaitMs);
    return TRUE;
}

}  // namespace

CInterruption::CInterruption()
{
    requested = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    if (requested != nullptr && done != nullptr)
        SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    batchStop = OpenEventW(SYNCHRONIZE, FALSE, StopEventName(GetCurrentProcessId()).c_str());
}

CInterruption::~CInterruption()
{
    Done();
    SetConsoleCtrlHandler(OnConsoleControl, FALSE);
    if (batchStop != nullptr)
        CloseHandle(batchStop);
    batchStop = nullptr;
}

bool CInterruption::Requested() const
{
    return (requested != nullptr && WaitForSingleObject(requested, 0) == WAIT_OBJECT_0) ||
           (batchStop != nullptr && WaitForSingleObject(batchStop, 0) == WAIT_OBJECT_0);
}

std::wstring CInterruption::StopEventName(unsigned long processId)
{
    return L"qt3gp-export-stop-" + std::to_wstring(processId);
}

void CInterruption::Done()
{
    if (done != nullptr)
        SetEvent(done);
}
