// The file an export writes, under a temporary name in the output's own folder. It takes
// the output's name only through Commit, once the export and its tags succeeded, so a
// failure, a kill or a power cut leaves an existing output as it was and never a
// half-written file under the output's name. An uncommitted file is deleted.
#pragma once

#include <string>

class CStagedOutput {
public:
    CStagedOutput() = default;
    CStagedOutput(const CStagedOutput&) = delete;
    CStagedOutput& operator=(const CStagedOutput&) = delete;
    ~CStagedOutput();

    // Creates the empty temporary file beside output (a full path, UTF-8); false with
    // the system's error in GetLastError.
    bool Create(const std::string& output);
    const std::string& TemporaryPath() const { return m_temporary; }
    // Puts the written bytes on the disk and moves the file to the output's name, over
    // an existing output only when replace is set; false with the system's error in
    // GetLastError, and the output as it was.
    bool Commit(bool replace);

private:
    std::string m_output;
    std::string m_temporary;
    bool m_committed = false;
};
