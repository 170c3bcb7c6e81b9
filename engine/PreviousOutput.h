// The file an export run would replace. It is moved aside before the exporter writes the
// output and comes back when the run leaves no movie, so a failed run never costs the
// user the file that was there; once the new movie is complete it is removed. A run
// that is killed leaves it beside the output: the output's name with ".qt3gp-old" (and
// "-N" when that name is taken by another file, which is never touched).
//
// An empty file holds nothing but its name: it is removed and, on a failure, made again,
// so no copy of it outlives a killed run.
#pragma once

#include <string>

class CPreviousOutput {
public:
    // Checks, without changing it, that an existing file at path (UTF-8) may be replaced,
    // then moves it aside, so path is free. True also when there is none; false with the
    // system's error in GetLastError and the file where it was.
    bool SetAside(const char* path);
    // Puts the file back over whatever the run left at its path.
    void Restore();
    // The new movie is complete: the old file goes.
    void Drop();

private:
    static constexpr int kNameAttempts = 100;

    void Forget();

    std::string m_path;
    // Where the file waits; empty for an empty file or none.
    std::string m_aside;
    bool m_wasEmpty = false;
};
