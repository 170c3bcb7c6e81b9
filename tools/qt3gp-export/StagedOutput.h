// The file an export writes, under a temporary name in the output's own folder. It takes
// the output's name only through Commit, once the export and its tags succeeded, so a
// failure, a kill or a power cut leaves an existing output as it was and never a
// half-written file under the output's name. An uncommitted file is deleted.
//
// The temporary name is the tool's own: "~qt3gp-export-", 16 hex digits, ".tmp". Beside
// it a lock file of the same stem (".lock") stays open, without sharing, for as long as
// the run lives, and goes when it is closed, also by the system when the process is
// killed. So a temporary file whose lock no process holds was left by a run that was
// killed (or by a power cut); Create removes those of the folder first.
#pragma once

#include <string>

class CStagedOutput {
public:
    CStagedOutput() = default;
    CStagedOutput(const CStagedOutput&) = delete;
    CStagedOutput& operator=(const CStagedOutput&) = delete;
    ~CStagedOutput();

    // Removes what killed runs left in the folder of output (a full path, UTF-8), then
    // creates the lock and the empty temporary file there; false with the system's
    // error in GetLastError.
    bool Create(const std::string& output);
    const std::string& TemporaryPath() const { return m_temporary; }
    // Where a pass that writes the temporary file anew puts its copy: the same stem, so
    // that the lock covers it and a killed run's copy goes with its temporary file.
    const std::string& RewritePath() const { return m_rewrite; }
    // Puts the copy in the temporary file's place; false with the system's error in
    // GetLastError, the temporary file as it was.
    bool TakeRewrite();
    // How many temporary files of killed runs Create removed.
    int StaleRemoved() const { return m_staleRemoved; }
    // Puts the written bytes on the disk and moves the file to the output's name, over
    // an existing output only when replace is set; false with the system's error in
    // GetLastError, and the output as it was.
    bool Commit(bool replace);

private:
    void RemoveStale(const std::wstring& folder);

    std::string m_output;
    std::string m_temporary;
    std::string m_rewrite;
    // The lock's handle while the run lives.
    void* m_lock = nullptr;
    bool m_committed = false;
    int m_staleRemoved = 0;
};
