// Where tests and benchmarks put the files they hand to other programs.
#pragma once

#include <string>

// A path in the temporary directory, unique to this process and name; the caller
// removes the file.
std::string ScratchPath(const std::string& name);

// A folder of its own for the running test, in the temporary directory, removed with
// everything in it.
class CScratchFolder {
public:
    CScratchFolder();
    ~CScratchFolder();
    CScratchFolder(const CScratchFolder&) = delete;
    CScratchFolder& operator=(const CScratchFolder&) = delete;

    std::string File(const std::string& name) const;

private:
    std::string m_path;
};
