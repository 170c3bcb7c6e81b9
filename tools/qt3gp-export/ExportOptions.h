// What qt3gp-export was asked to do, read from its command line.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct ExportOptions {
    // Empty: the built-in test source.
    std::string input;
    std::string output;
    double durationSeconds = 10.0;
    // Tag id and text, in the order given.
    std::vector<std::pair<std::string, std::string>> tags;
    bool hasQuality = false;
    unsigned long quality = 100;
    bool hasVideoRate = false;
    long videoRate = 0;
    bool hasAudioRate = false;
    long audioRate = 0;
    bool prebuffer = false;
    std::string settingsFile;
    std::string saveSettingsFile;
};

// False with a message in error for a command line that does not parse.
bool ParseExportOptions(int argc, char** argv, ExportOptions& options, std::string& error);
void PrintUsage();
