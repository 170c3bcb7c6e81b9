// What qt3gp-export was asked to do, read from its command line.
#pragma once

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

enum class EExistingOutput { kAsk, kReplace, kKeep };

struct ExportOptions {
    // -h/--help and --version answer at once; nothing else is looked at.
    bool help = false;
    bool version = false;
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
    // Only the other kind of stream is wanted (-vn, -an): one the input has is left out.
    bool noVideo = false;
    bool noAudio = false;
    // What becomes of an output that exists: -y replaces it, -n keeps it; with neither
    // the user is asked on a console, and off one it is kept.
    EExistingOutput existingOutput = EExistingOutput::kAsk;
    // Exporter settings, set over those of --settings; empty or 0: as there.
    std::string videoCodec;  // "h263", "h264", "mpeg4" or "raw"
    std::string audioCodec;  // "aac", "amr-nb", "amr-wb" or "pcm"
    int frameWidth = 0;
    int frameHeight = 0;
    long sampleRate = 0;
    int channels = 0;
    long keyFrames = 0;
    bool fastStart = false;
    std::string settingsFile;
    std::string saveSettingsFile;
};

// False with a message in error for a command line that does not parse.
bool ParseExportOptions(int argc, char** argv, ExportOptions& options, std::string& error);
// The usage text, to stdout when asked for and to stderr after a usage error.
void PrintUsage(FILE* to);
