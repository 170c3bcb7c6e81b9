#include "tools/qt3gp-export/ExportOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Tag options and the tag ids they set.
const struct {
    const char* option;
    const char* tag;
} kTagOptions[] = {
    {"--title", "TT2"},    {"--artist", "TP1"},   {"--album", "TAL"},       {"--comment", "COM"},
    {"--genre", "TCO"},    {"--year", "TYE"},     {"--track", "TRK"},       {"--composer", "TCM"},
    {"--copyright", "TCR"},
};

bool ParseLong(const char* text, long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

}  // namespace

void PrintUsage()
{
    std::fputs(
        "usage: qt3gp-export [options] [INPUT] OUTPUT.3gp\n"
        "Renders INPUT (any file the system's source and splitter filters read), or\n"
        "without it a built-in test pattern with a 1 kHz tone, into a 3GP file.\n"
        "  --duration SECONDS   length of the test pattern (default 10)\n"
        "  --title --artist --album --comment --genre --year --track --composer\n"
        "  --copyright TEXT     metadata tags\n"
        "  --tag ID=TEXT        any tag by its id (TT2 title, TP1 artist, ...)\n"
        "  --quality PERCENT    video quality, 0 to 100\n"
        "  --video-rate BITS    video data rate in bits per second\n"
        "  --audio-rate BITS    audio data rate in bits per second\n"
        "  --prebuffer          let the queues fill before the export starts\n"
        "  --settings FILE      exporter settings saved by --save-settings\n"
        "  --save-settings FILE show the exporter's settings dialog first and save\n"
        "                       the settings accepted there\n"
        "Exit codes: 0 written, 1 usage, 2 bad input file, 3 output not writable,\n"
        "4 no stream of the input has a type the filter takes, 5 export failed,\n"
        "6 settings file not read or not written.\n",
        stderr);
}

bool ParseExportOptions(int argc, char** argv, ExportOptions& options, std::string& error)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (std::strncmp(argument, "--", 2) != 0) {
            files.push_back(argument);
            continue;
        }
        if (std::strcmp(argument, "--prebuffer") == 0) {
            options.prebuffer = true;
            continue;
        }
        if (i + 1 >= argc) {
            error = std::string(argument) + " needs a value";
            return false;
        }
        const char* value = argv[++i];
        bool known = false;
        for (const auto& tag : kTagOptions)
            if (std::strcmp(argument, tag.option) == 0) {
                options.tags.emplace_back(tag.tag, value);
                known = true;
            }
        if (known)
            continue;
        long number = 0;
        if (std::strcmp(argument, "--tag") == 0) {
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr || equals == value) {
                error = "--tag wants ID=TEXT";
                return false;
            }
            options.tags.emplace_back(std::string(value, equals), equals + 1);
        } else if (std::strcmp(argument, "--duration") == 0) {
            char* end = nullptr;
            options.durationSeconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(options.durationSeconds > 0.0) || options.durationSeconds > 86400.0) {
                error = "--duration wants seconds above 0";
                return false;
            }
        } else if (std::strcmp(argument, "--quality") == 0) {
            if (!ParseLong(value, number) || number < 0 || number > 100) {
                error = "--quality wants a percent from 0 to 100";
                return false;
            }
            options.hasQuality = true;
            options.quality = static_cast<unsigned long>(number);
        } else if (std::strcmp(argument, "--video-rate") == 0 || std::strcmp(argument, "--audio-rate") == 0) {
            if (!ParseLong(value, number) || number < 0) {
                error = std::string(argument) + " wants bits per second";
                return false;
            }
            bool video = argument[2] == 'v';
            (video ? options.hasVideoRate : options.hasAudioRate) = true;
            (video ? options.videoRate : options.audioRate) = number;
        } else if (std::strcmp(argument, "--settings") == 0) {
            options.settingsFile = value;
        } else if (std::strcmp(argument, "--save-settings") == 0) {
            options.saveSettingsFile = value;
        } else {
            error = std::string("unknown option ") + argument;
            return false;
        }
    }
    if (files.empty() || files.size() > 2) {
        error = files.empty() ? "no output file given" : "more than one input file given";
        return false;
    }
    options.output = files.back();
    if (files.size() == 2)
        options.input = files.front();
    return true;
}
