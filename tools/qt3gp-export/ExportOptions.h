// What qt3gp-export was asked to do, read from its command line.
#pragma once

#include <cstdint>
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
    bool hasDuration = false;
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
    // Frames per second, the most the coded video keeps; 0: as the settings say.
    double frameRate = 0.0;
    bool fastStart = false;
    // --max-size: the most bytes the output may have; 0: no limit.
    uint64_t maxSize = 0;
    // A 3GPP2 file: --format 3g2, or without --format an OUTPUT named .3g2.
    bool threeGpp2 = false;
    // A SubRip file whose cues become a timed text track; empty: none.
    std::string subtitlesFile;
    std::string settingsFile;
    std::string saveSettingsFile;
    // --output-dir DIR: every file argument is an input, each exported on its own into
    // DIR, --jobs at a time (0: as many as there are processors).
    std::string outputDir;
    std::vector<std::string> inputs;
    unsigned jobs = 0;
    // The arguments each of those single exports is given, as they came, before its
    // input and output.
    std::vector<std::string> singleExportArguments;
};

// A batch runs no more exports at once than one wait on the system covers.
constexpr unsigned kMaxJobs = 64;

// False with a one-line message in error for a command line that does not parse (with
// the option meant, where a mistyped one is near one).
bool ParseExportOptions(int argc, char** argv, ExportOptions& options, std::string& error);
// Options that parse but will not do what they say, one line each: --duration with an
// input, a track number without a number, a --tag id no tag has.
std::vector<std::string> OptionWarnings(const ExportOptions& options);
// The same for the codecs the export will use (four-character codes of the settings):
// the frame size, rate and key frames with uncompressed video, the sample rate and
// channels with AMR or PCM, the audio rate with PCM.
std::vector<std::string> CodecOptionWarnings(const ExportOptions& options, uint32_t videoCodec, uint32_t audioFormat);
// Why the options cannot be met with those codecs, or empty: H.263 sizes beyond 720x576,
// the largest its highest level holds; a 3GPP2 file of uncompressed video or PCM, which
// 3GPP2 has no sample entry for; --max-size with either, which have no rate to lower.
std::string CodecOptionError(const ExportOptions& options, uint32_t videoCodec, uint32_t audioFormat);
// A line when the video written is smaller than --size asked, past the codec's rounding
// to multiples of 4 (H.264: 2): the codec's largest took its place. Empty otherwise.
std::string SizeClampWarning(const ExportOptions& options, uint32_t videoCodec, unsigned width, unsigned height);

// The usage text, for -h and --help.
void PrintUsage(FILE* to);
