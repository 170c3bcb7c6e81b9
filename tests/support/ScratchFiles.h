// Where tests and benchmarks put the files they hand to other programs, and reading and
// writing such a file whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// Empty when the file cannot be read.
std::vector<uint8_t> ReadWholeFile(const std::string& path);
bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
