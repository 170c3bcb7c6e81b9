// A bound on calls that may never return: the system's source, splitter and decoders
// run in this process, and a parser can block for good on a header it chokes on. Armed,
// the deadline ends the process with its exit code once the time is up, after saying
// why and deleting the file the run was writing, so a run always ends and leaves no
// temporary file (a lock the run holds goes with the process).
#pragma once

#include <windows.h>

#include <string>

class CDeadline {
public:
    CDeadline();
    CDeadline(const CDeadline&) = delete;
    CDeadline& operator=(const CDeadline&) = delete;
    ~CDeadline();

    // Until Disarm or the next Arm: after milliseconds, prints "qt3gp-export: " and the
    // reason to stderr, deletes the file (UTF-8; none when empty) and ends the process
    // with exitCode. Arming again starts the time anew.
    void Arm(DWORD milliseconds, const std::string& reason, const std::string& file, int exitCode);
    void Disarm();

private:
    static DWORD WINAPI Watch(void* self);
    void WatchUntilQuit();

    CRITICAL_SECTION m_lock;
    HANDLE m_changed = nullptr;
    HANDLE m_thread = nullptr;
    bool m_quit = false;
    bool m_armed = false;
    ULONGLONG m_due = 0;
    std::string m_reason;
    std::string m_file;
    int m_exitCode = 0;
};
