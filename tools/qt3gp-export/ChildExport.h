// One single export of a batch, run as a process of the tool itself, so that each file
// has its own graph, filter and exporter and every safety of a single export. What it
// writes to stdout and stderr is kept, for the batch to print once the export ends.
#pragma once

#include <windows.h>

#include <string>

#include "tools/qt3gp-export/WideText.h"

class CChildExport {
public:
    CChildExport() = default;
    CChildExport(const CChildExport&) = delete;
    CChildExport& operator=(const CChildExport&) = delete;
    ~CChildExport();

    // The program and its arguments, run in a process group of its own, which Ctrl-C
    // does not reach: the batch alone decides when it stops. False with the system's
    // error code.
    bool Start(const WideString& program, const WideString& commandLine, DWORD& error);
    // Signalled when the process has ended.
    HANDLE Process() const { return m_process; }
    // Asks the export to stop as Ctrl-C does: it finishes its file with what it has.
    void Interrupt();
    // Takes what the export wrote so far, so that it never waits on a full pipe.
    void Collect();
    // Once the process has ended: its exit code, with all it wrote collected.
    DWORD Finish();
    const std::string& Output() const { return m_output; }
    const std::string& Errors() const { return m_errors; }

private:
    HANDLE m_process = nullptr;
    HANDLE m_stop = nullptr;
    std::string m_output;
    std::string m_errors;
    HANDLE m_outputPipe = nullptr;
    HANDLE m_errorPipe = nullptr;
};
