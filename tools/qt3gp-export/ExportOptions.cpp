#include "tools/qt3gp-export/ExportOptions.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "tagging/TagCatalogue.h"
#include "tools/TagOptions.h"
#include "tools/qt3gp-export/OptionSuggestion.h"

namespace {

// Rates are 32-bit on the filter's interfaces; below 1 kB/s no video codec can hold a
// stream. Audio goes down to AMR-NB's slowest mode; AAC's floor is the session's to check,
// once it knows the codec the settings chose.
constexpr long long kMinVideoRate = 8000;
constexpr long long kMinAudioRate = 4750;
constexpr long long kMaxRate = 0x7FFFFFFF;
// The test pattern runs at 25 frames a second and must have at least one frame.
constexpr double kMinDuration = 0.04;
constexpr double kMaxDuration = 86400.0;
// The largest picture any of the video codecs takes, H.264's; each codec fits the size
// asked within its own largest, the picture's aspect kept.
constexpr int kLargestWidth = 4096;
constexpr int kLargestHeight = 2304;
// Sizes beyond what a message or a handset holds are no limit anyone needs.
constexpr double kMaxOutputBytes = 4294967295.0;
constexpr double kMinFrameRate = 1.0;
constexpr double kMaxFrameRate = 120.0;

// The whole text must be one decimal number: "12k" leaves end on the k and "" leaves it at text,
// and both are refused. strtoll reports overflow only by setting errno and does not clear it on
// success, so errno has to be zeroed first or an older error would fail a good number.
bool ParseNumber(const char* text, long long& value)
{
    errno = 0;
    char* end = nullptr;
    value = std::strtoll(text, &end, 10);
    return errno == 0 && end != text && *end == '\0';
}

// "25", "29.97" or "30000/1001".
bool ParseFrameRate(const char* text, double& rate)
{
    char* end = nullptr;
    rate = std::strtod(text, &end);
    if (end == text)
        return false;
    if (*end == '/') {
        const char* denominator = end + 1;
        const double divisor = std::strtod(denominator, &end);
        if (end == denominator || !(divisor > 0.0))
            return false;
        rate /= divisor;
    }
    return *end == '\0' && rate >= kMinFrameRate && rate <= kMaxFrameRate;
}

// "300000", "300k" or "3.5M": bytes, k and K 1024 of them, M 1024 * 1024.
bool ParseByteSize(const char* text, uint64_t& bytes)
{
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (end == text || (*end != '\0' && (end[1] != '\0' || std::strchr("kKM", *end) == nullptr)))
        return false;
    value *= *end == 'M' ? 1024.0 * 1024.0 : *end != '\0' ? 1024.0 : 1.0;
    if (!(value >= 1.0 && value <= kMaxOutputBytes))
        return false;
    bytes = static_cast<uint64_t>(value);
    return true;
}

// An empty argument counts as a file name. A file whose name starts with a dash has to be given
// with a folder in front, such as .\-clip.avi.
bool IsOption(const char* argument)
{
    return argument[0] == '-';
}

// Every option the parser below takes, for the hint after a mistyped one.
constexpr const char* kOptionNames[] = {
    "-h", "--help", "--version", "-y", "--overwrite", "-n", "--no-overwrite", "-vn", "--no-video", "-an",
    "--no-audio", "--prebuffer", "--fast-start", "--tag", "--duration", "--quality", "--video-rate",
    "--audio-rate", "--video-codec", "--audio-codec", "--size", "--sample-rate", "--channels", "--key-frames",
    "--frame-rate", "--settings", "--save-settings", "--output-dir", "--jobs", "--format",
    "--subtitles", "--max-size",
};

// Whether a file name ends in ".3g2", in any case.
bool NamesThreeGpp2(const std::string& name)
{
    const char* const suffix = ".3g2";
    if (name.size() < 4)
        return false;
    for (size_t i = 0; i < 4; ++i)
        if (std::tolower(static_cast<unsigned char>(name[name.size() - 4 + i])) != suffix[i])
            return false;
    return true;
}

std::string UnknownOption(const char* argument)
{
    std::vector<std::string> known(std::begin(kOptionNames), std::end(kOptionNames));
    for (const auto& tag : kTagOptions)
        known.push_back(tag.option);
    const std::string nearest = NearestOption(argument, known);
    return std::string("unknown option ") + argument + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
}

}  // namespace

void PrintUsage(FILE* to)
{
    std::fputs(
        "usage: qt3gp-export [options] [INPUT] OUTPUT.3gp|OUTPUT.3g2\n"
        "       qt3gp-export [options] --output-dir DIR [--jobs N] INPUT...\n"
        "       qt3gp-export -h | --help | --version\n"
        "Renders INPUT (any file the system's source and splitter filters read; AVI\n"
        "through its own reader when the filter takes the streams as stored), or\n"
        "without it a built-in test pattern with a 1 kHz tone, into a 3GP file.\n"
        "The output is written beside OUTPUT under a temporary name and takes its\n"
        "name only once the export and its tags succeeded; INPUT is never replaced.\n"
        "  -y, --overwrite      replace OUTPUT if it exists\n"
        "  -n, --no-overwrite   never replace OUTPUT; without -y or -n an existing\n"
        "                       OUTPUT is replaced only when confirmed on a console\n"
        "  --duration SECONDS   length of the test pattern, 0.04 to 86400 (default 10)\n"
        "  --title --artist --album --comment --genre --year --track --composer\n"
        "  --copyright TEXT     metadata tags\n"
        "  --tag ID=TEXT        any tag by its id (TT2 title, TP1 artist, ...)\n"
        "  --quality PERCENT    video quality, 0 to 100 (default 100)\n"
        "  --video-rate BITS    video data rate in bits per second, 8000 to 2147483647\n"
        "                       (0: the exporter's own)\n"
        "  --audio-rate BITS    audio data rate in bits per second, 4750 to 2147483647\n"
        "                       (AAC: 8000 and up; AMR: the fastest mode not above it)\n"
        "  --prebuffer          let the queues fill before the export starts\n"
        "  -vn, --no-video      write the audio only, -an, --no-audio the video only\n"
        "  --video-codec h263|h264|mpeg4|raw  --audio-codec aac|amr-nb|amr-wb|pcm\n"
        "  --size WxH           H.263, H.264 and MPEG-4 frame size, 16x16 to 4096x2304\n"
        "                       (rounded down to multiples of 4, 2 and 4; H.263 at\n"
        "                       most 720x576, MPEG-4 within 3600 macroblocks)\n"
        "  --sample-rate HZ     AAC sample rate, 8000 to 48000\n"
        "  --channels 1|2       AAC channels\n"
        "  --key-frames N       a key frame every N frames, 1 to 1000\n"
        "  --frame-rate FPS     H.263, H.264 and MPEG-4: at most FPS frames a second,\n"
        "                       1 to 120, as a number or a fraction (30000/1001;\n"
        "                       default 15); H.263 takes 15 as 15000/1001\n"
        "  --max-size SIZE      the output is at most SIZE bytes (k: 1024, M: 1048576;\n"
        "                       300k, 3.5M): the rates come from the length, and a\n"
        "                       pass that comes out over is encoded again at less\n"
        "                       (not with raw or pcm)\n"
        "  --fast-start         'moov' before the media data\n"
        "  --format 3gp|3g2     a 3GPP or a 3GPP2 file (default: 3g2 for an OUTPUT\n"
        "                       named .3g2, else 3gp); 3GPP2 has no raw or pcm\n"
        "  --subtitles FILE     a SubRip (.srt) file, UTF-8, as a timed text track\n"
        "                       (malformed: exit 1 with its line, nothing written)\n"
        "  --settings FILE      exporter settings saved by --save-settings; the options\n"
        "                       above win over what the file holds\n"
        "  --save-settings FILE show the exporter's settings dialog first and save\n"
        "                       the settings accepted there\n"
        "  --output-dir DIR     export each INPUT to DIR/NAME.3gp (.3g2 with --format\n"
        "                       3g2), each as safely as\n"
        "                       a single export; a line per file as it ends, a total\n"
        "                       at the end. An existing output is replaced with -y\n"
        "                       only: a batch asks nothing. The exit code is the\n"
        "                       worst: 130, else the highest failure, else 7, else 0\n"
        "  --jobs N             exports at once, 1 to 64 (default: the processors)\n"
        "Exit codes: 0 written, 1 usage or OUTPUT exists, 2 bad input file (or the\n"
        "system's filters gave no answer on it for a minute), 3 output not writable\n"
        "(a read-only folder, a path longer than the exporter takes),\n"
        "4 a stream of the input has no type the filter takes (-vn or -an leaves it\n"
        "out), 5 export failed, 6 settings file not read, not well formed, or not\n"
        "written, 7 the input is cut off (the file holds what there was), 130\n"
        "interrupted (the file is finished with what was exported so far).\n",
        to);
}

bool ParseExportOptions(int argc, char** argv, ExportOptions& options, std::string& error)
{
    std::vector<std::string> files;
    // What a single export of a batch is not given: the files and the batch's own options.
    std::vector<bool> batchOnly(argc, false);
    bool hasJobs = false;
    std::string format;
    for (int i = 1; i < argc; ++i) {
        const char* argument = argv[i];
        if (!IsOption(argument)) {
            files.push_back(argument);
            batchOnly[i] = true;
            continue;
        }
        if (std::strcmp(argument, "-h") == 0 || std::strcmp(argument, "--help") == 0) {
            options.help = true;
            return true;
        }
        if (std::strcmp(argument, "--version") == 0) {
            options.version = true;
            return true;
        }
        if (std::strcmp(argument, "-y") == 0 || std::strcmp(argument, "--overwrite") == 0) {
            options.existingOutput = EExistingOutput::kReplace;
            continue;
        }
        if (std::strcmp(argument, "-n") == 0 || std::strcmp(argument, "--no-overwrite") == 0) {
            options.existingOutput = EExistingOutput::kKeep;
            continue;
        }
        if (std::strcmp(argument, "-vn") == 0 || std::strcmp(argument, "--no-video") == 0) {
            options.noVideo = true;
            continue;
        }
        if (std::strcmp(argument, "-an") == 0 || std::strcmp(argument, "--no-audio") == 0) {
            options.noAudio = true;
            continue;
        }
        if (std::strncmp(argument, "--", 2) != 0) {
            error = UnknownOption(argument);
            return false;
        }
        if (std::strcmp(argument, "--prebuffer") == 0) {
            options.prebuffer = true;
            continue;
        }
        if (std::strcmp(argument, "--fast-start") == 0) {
            options.fastStart = true;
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
                options.tags.emplace_back(tag.tagId, value);
                known = true;
            }
        if (known)
            continue;
        long long number = 0;
        if (std::strcmp(argument, "--tag") == 0) {
            const char* equals = std::strchr(value, '=');
            if (equals == nullptr || equals == value) {
                error = "--tag wants ID=TEXT";
                return false;
            }
            options.tags.emplace_back(std::string(value, equals), equals + 1);
        } else if (std::strcmp(argument, "--duration") == 0) {
            options.hasDuration = true;
            char* end = nullptr;
            options.durationSeconds = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(options.durationSeconds >= kMinDuration) ||
                !(options.durationSeconds <= kMaxDuration)) {
                error = "--duration wants seconds from 0.04 to 86400";
                return false;
            }
        } else if (std::strcmp(argument, "--quality") == 0) {
            if (!ParseNumber(value, number) || number < 0 || number > 100) {
                error = "--quality wants a percent from 0 to 100";
                return false;
            }
            options.hasQuality = true;
            options.quality = static_cast<unsigned long>(number);
        } else if (std::strcmp(argument, "--video-rate") == 0 || std::strcmp(argument, "--audio-rate") == 0) {
            const bool video = argument[2] == 'v';
            const long long least = video ? kMinVideoRate : kMinAudioRate;
            if (!ParseNumber(value, number) || (number != 0 && (number < least || number > kMaxRate))) {
                error = std::string(argument) + " wants bits per second, 0 or " + std::to_string(least) +
                        " to 2147483647";
                return false;
            }
            (video ? options.hasVideoRate : options.hasAudioRate) = true;
            (video ? options.videoRate : options.audioRate) = static_cast<long>(number);
        } else if (std::strcmp(argument, "--video-codec") == 0) {
            if (std::strcmp(value, "h263") != 0 && std::strcmp(value, "h264") != 0 && std::strcmp(value, "mpeg4") != 0
                && std::strcmp(value, "raw") != 0) {
                error = "--video-codec wants h263, h264, mpeg4 or raw";
                return false;
            }
            options.videoCodec = value;
        } else if (std::strcmp(argument, "--audio-codec") == 0) {
            if (std::strcmp(value, "aac") != 0 && std::strcmp(value, "amr-nb") != 0 && std::strcmp(value, "amr-wb") != 0 &&
                std::strcmp(value, "pcm") != 0) {
                error = "--audio-codec wants aac, amr-nb, amr-wb or pcm";
                return false;
            }
            options.audioCodec = value;
        } else if (std::strcmp(argument, "--size") == 0) {
            int width = 0, height = 0;
            char rest = 0;
            if (std::sscanf(value, "%dx%d%c", &width, &height, &rest) != 2 || width < 16 || height < 16 ||
                width > kLargestWidth || height > kLargestHeight) {
                error = "--size wants WIDTHxHEIGHT, 16x16 to 4096x2304";
                return false;
            }
            options.frameWidth = width;
            options.frameHeight = height;
        } else if (std::strcmp(argument, "--sample-rate") == 0) {
            if (!ParseNumber(value, number) || number < 8000 || number > 48000) {
                error = "--sample-rate wants 8000 to 48000 Hz";
                return false;
            }
            options.sampleRate = static_cast<long>(number);
        } else if (std::strcmp(argument, "--channels") == 0) {
            if (!ParseNumber(value, number) || number < 1 || number > 2) {
                error = "--channels wants 1 or 2";
                return false;
            }
            options.channels = static_cast<int>(number);
        } else if (std::strcmp(argument, "--key-frames") == 0) {
            if (!ParseNumber(value, number) || number < 1 || number > 1000) {
                error = "--key-frames wants 1 to 1000";
                return false;
            }
            options.keyFrames = static_cast<long>(number);
        } else if (std::strcmp(argument, "--frame-rate") == 0) {
            if (!ParseFrameRate(value, options.frameRate)) {
                error = "--frame-rate wants frames per second from 1 to 120, as 25 or 30000/1001";
                return false;
            }
        } else if (std::strcmp(argument, "--max-size") == 0) {
            if (!ParseByteSize(value, options.maxSize)) {
                error = "--max-size wants bytes from 1 to 4294967295, with k (1024) or M (1048576) after them, "
                        "as 300k or 3.5M";
                return false;
            }
        } else if (std::strcmp(argument, "--format") == 0) {
            if (std::strcmp(value, "3gp") != 0 && std::strcmp(value, "3g2") != 0) {
                error = "--format wants 3gp or 3g2";
                return false;
            }
            format = value;
        } else if (std::strcmp(argument, "--subtitles") == 0) {
            options.subtitlesFile = value;
        } else if (std::strcmp(argument, "--settings") == 0) {
            options.settingsFile = value;
        } else if (std::strcmp(argument, "--save-settings") == 0) {
            options.saveSettingsFile = value;
        } else if (std::strcmp(argument, "--output-dir") == 0) {
            options.outputDir = value;
            batchOnly[i - 1] = batchOnly[i] = true;
        } else if (std::strcmp(argument, "--jobs") == 0) {
            if (!ParseNumber(value, number) || number < 1 || number > kMaxJobs) {
                error = "--jobs wants 1 to 64";
                return false;
            }
            options.jobs = static_cast<unsigned>(number);
            hasJobs = true;
            batchOnly[i - 1] = batchOnly[i] = true;
        } else {
            error = UnknownOption(argument);
            return false;
        }
    }
    if (options.noVideo && options.noAudio) {
        error = "--no-video and --no-audio leave nothing to write";
        return false;
    }
    if (!options.outputDir.empty()) {
        if (files.empty()) {
            error = "--output-dir wants at least one input file";
            return false;
        }
        if (!options.saveSettingsFile.empty()) {
            error = "--save-settings shows a dialog, which a batch cannot";
            return false;
        }
        options.inputs = files;
        options.threeGpp2 = format == "3g2";
        for (int i = 1; i < argc; ++i)
            if (!batchOnly[i])
                options.singleExportArguments.push_back(argv[i]);
        return true;
    }
    if (hasJobs) {
        error = "--jobs goes with --output-dir";
        return false;
    }
    if (files.empty() || files.size() > 2) {
        error = files.empty() ? "no output file given" : "more than one input file given";
        return false;
    }
    options.output = files.back();
    options.threeGpp2 = format.empty() ? NamesThreeGpp2(options.output) : format == "3g2";
    if (files.size() == 2)
        options.input = files.front();
    return true;
}

namespace {

constexpr uint32_t Code(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}

bool IsKnownTagId(const std::string& id)
{
    CTagCatalogue* catalogue = CTagCatalogue::Create();
    if (catalogue == nullptr)
        return true;
    const bool known = catalogue->DisplayNames().FindByValue(id.c_str()) != nullptr;
    catalogue->ReleaseOwner();
    return known;
}

}  // namespace

std::vector<std::string> OptionWarnings(const ExportOptions& options)
{
    std::vector<std::string> warnings;
    if (!options.input.empty() && options.hasDuration)
        warnings.push_back("--duration applies to the test pattern only; " + options.input + " keeps its own length");
    for (const auto& tag : options.tags) {
        if (tag.first == "TRK" && (tag.second.empty() || tag.second[0] < '0' || tag.second[0] > '9'))
            warnings.push_back("--track " + tag.second + " has no track number; no track tag is written");
        else if (!IsKnownTagId(tag.first))
            warnings.push_back("--tag " + tag.first + " is no tag id the filter knows; it is not written");
    }
    return warnings;
}

std::vector<std::string> CodecOptionWarnings(const ExportOptions& options, uint32_t videoCodec, uint32_t audioFormat)
{
    std::vector<std::string> warnings;
    if (videoCodec == Code("raw ")) {
        const char* ignored[] = {options.frameWidth > 0 ? "--size" : nullptr,
                                 options.frameRate > 0.0 ? "--frame-rate" : nullptr,
                                 options.keyFrames > 0 ? "--key-frames" : nullptr};
        for (const char* option : ignored)
            if (option != nullptr)
                warnings.push_back(std::string(option) +
                                   " applies to H.263, H.264 and MPEG-4; uncompressed video keeps the source's own");
    }
    const bool amr = audioFormat == Code("samr") || audioFormat == Code("sawb");
    const bool pcm = audioFormat == Code("sowt") || audioFormat == Code("twos");
    if (amr || pcm) {
        const char* kept = audioFormat == Code("samr")   ? "AMR-NB is 8000 Hz mono"
                           : audioFormat == Code("sawb") ? "AMR-WB is 16000 Hz mono"
                                                         : "PCM keeps the source's rate and channels";
        if (options.sampleRate > 0)
            warnings.push_back(std::string("--sample-rate applies to AAC; ") + kept);
        if (options.channels > 0)
            warnings.push_back(std::string("--channels applies to AAC; ") + kept);
    }
    if (pcm && options.hasAudioRate && options.audioRate > 0)
        warnings.push_back("--audio-rate applies to AAC and AMR; PCM keeps the source's samples");
    return warnings;
}

std::string CodecOptionError(const ExportOptions& options, uint32_t videoCodec, uint32_t audioFormat)
{
    if (options.threeGpp2 && !options.noVideo && videoCodec == Code("raw "))
        return "a 3GPP2 file has no uncompressed video: choose --video-codec h263, h264 or mpeg4, or --format 3gp";
    if (options.threeGpp2 && !options.noAudio && (audioFormat == Code("sowt") || audioFormat == Code("twos")))
        return "a 3GPP2 file has no PCM audio: choose --audio-codec aac, amr-nb or amr-wb, or --format 3gp";
    if (options.maxSize > 0 && !options.noVideo && videoCodec == Code("raw "))
        return "--max-size cannot hold uncompressed video to a size: it has no rate; choose --video-codec h263, "
               "h264 or mpeg4";
    if (options.maxSize > 0 && !options.noAudio && (audioFormat == Code("sowt") || audioFormat == Code("twos")))
        return "--max-size cannot hold PCM audio to a size: it has no rate; choose --audio-codec aac, amr-nb or "
               "amr-wb";
    constexpr int kH263LargestWidth = 720;
    constexpr int kH263LargestHeight = 576;
    if (videoCodec != Code("h263") || (options.frameWidth <= kH263LargestWidth && options.frameHeight <= kH263LargestHeight))
        return std::string();
    return "--size " + std::to_string(options.frameWidth) + "x" + std::to_string(options.frameHeight) +
           " is larger than any level of H.263 holds: at most " + std::to_string(kH263LargestWidth) + "x" +
           std::to_string(kH263LargestHeight) + " (H.264 and MPEG-4 take more)";
}

std::string SizeClampWarning(const ExportOptions& options, uint32_t videoCodec, unsigned width, unsigned height)
{
    if (options.frameWidth <= 0 || width == 0 || height == 0 || videoCodec == Code("raw "))
        return std::string();
    const unsigned multiple = videoCodec == Code("avc1") ? 2 : 4;
    const unsigned askedWidth = static_cast<unsigned>(options.frameWidth) / multiple * multiple;
    const unsigned askedHeight = static_cast<unsigned>(options.frameHeight) / multiple * multiple;
    if (width >= askedWidth && height >= askedHeight)
        return std::string();
    return "--size " + std::to_string(options.frameWidth) + "x" + std::to_string(options.frameHeight) + " became " +
           std::to_string(width) + "x" + std::to_string(height) + ", the largest the codec takes at that shape";
}
