#include "tools/qt3gp-export/ChildExport.h"

#include "tools/qt3gp-export/Interruption.h"

namespace {

// What the pipe holds, without waiting: a process the export started (one of the
// system's services) may hold the pipe's other end long after the export ended.
void ReadAvailable(HANDLE pipe, std::string& into)
{
    char buffer[4096];
    DWORD available = 0, read = 0;
    while (PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr) && available > 0 &&
           ReadFile(pipe, buffer, available < sizeof buffer ? available : sizeof buffer, &read, nullptr) && read > 0)
        into.append(buffer, read);
}

// The read end stays with us; the write end is inherited by the child alone, as children
// start one at a time and our copy closes right after.
bool CreateChildPipe(HANDLE& read, HANDLE& write)
{
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    if (!CreatePipe(&read, &write, &inherit, 0))
        return false;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    return true;
}

}  // namespace

CChildExport::~CChildExport()
{
    if (m_process != nullptr) {
        Finish();
        CloseHandle(m_process);
    }
    for (HANDLE handle : {m_stop, m_outputPipe, m_errorPipe})
        if (handle != nullptr)
            CloseHandle(handle);
}

bool CChildExport::Start(const WideString& program, const WideString& commandLine, DWORD& error)
{
    HANDLE outputRead = nullptr, outputWrite = nullptr, errorRead = nullptr, errorWrite = nullptr;
    if (!CreateChildPipe(outputRead, outputWrite)) {
        error = GetLastError();
        return false;
    }
    if (!CreateChildPipe(errorRead, errorWrite)) {
        error = GetLastError();
        CloseHandle(outputRead);
        CloseHandle(outputWrite);
        return false;
    }
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = outputWrite;
    startup.hStdError = errorWrite;
    PROCESS_INFORMATION process = {};
    WideString line = commandLine;
    const bool started = CreateProcessW(program.c_str(), &line[0], nullptr, nullptr, TRUE, CREATE_NEW_PROCESS_GROUP | CREATE_SUSPENDED,
                                        nullptr, nullptr, &startup, &process) != 0;
    error = started ? 0 : GetLastError();
    CloseHandle(outputWrite);
    CloseHandle(errorWrite);
    if (!started) {
        CloseHandle(outputRead);
        CloseHandle(errorRead);
        return false;
    }
    // The stop event exists before the export looks for it.
    m_stop = CreateEventW(nullptr, TRUE, FALSE, CInterruption::StopEventName(process.dwProcessId).c_str());
    ResumeThread(process.hThread);
    CloseHandle(process.hThread);
    m_process = process.hProcess;
    m_outputPipe = outputRead;
    m_errorPipe = errorRead;
    return true;
}

void CChildExport::Interrupt()
{
    if (m_stop != nullptr)
        SetEvent(m_stop);
}

void CChildExport::Collect()
{
    ReadAvailable(m_outputPipe, m_output);
    ReadAvailable(m_errorPipe, m_errors);
}

DWORD CChildExport::Finish()
{
    WaitForSingleObject(m_process, INFINITE);
    Collect();
    DWORD code = 0;
    GetExitCodeProcess(m_process, &code);
    return code;
}
