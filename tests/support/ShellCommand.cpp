/*
 * Runs a command line through popen, reading its output to the end before collecting the exit
 * status; ShellQuoted prepares single arguments for such a line.
 */
#include "tests/support/ShellCommand.h"

#include <cstdio>
#include <sys/wait.h>

CCommandResult RunCommand(const std::string& command, bool mergeErrors)
{
    CCommandResult result;
    FILE* pipe = popen((mergeErrors ? command + " 2>&1" : command).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[65536];
    size_t got;
    while ((got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, got);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        // Nothing can be escaped inside single quotes, so the quote closes, adds an escaped one
        // and reopens: it's becomes 'it'\''s'.
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}
