// The one way tests and benchmarks start other programs (ffprobe, ffmpeg, faad, mutagen,
// exiftool, AtomicParsley, our own tools): through the shell, collecting what they print.
#pragma once

#include <string>

struct CCommandResult {
    int exitCode = -1;  // -1 when the command could not be started or did not exit
    std::string output;
};

// Runs a shell command and collects its standard output; standard error joins it when
// mergeErrors is set, and otherwise goes where the caller's own goes.
CCommandResult RunCommand(const std::string& command, bool mergeErrors = false);

// The text as one shell word, whatever it holds.
std::string ShellQuoted(const std::string& text);
