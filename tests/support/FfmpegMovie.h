// Native test helpers: run other people's programs (ffmpeg, ffprobe, mutagen, exiftool,
// AtomicParsley) and make fixture movies with ffmpeg at test time.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

#include "tests/tagging/AtomTestFiles.h"

namespace tools {

struct Outcome {
    int status;
    std::string output;
};

inline std::string Quote(const std::string& text)
{
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// Runs a shell command; output is what it wrote to stdout (and stderr, if the command
// sends it there).
inline Outcome Run(const std::string& command)
{
    Outcome outcome{-1, ""};
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return outcome;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        outcome.output.append(block, got);
    int status = pclose(pipe);
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A directory of its own for one test, removed with everything in it.
class ScratchDir {
public:
    ScratchDir()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(test->test_suite_name()) + "-" + test->name();
        for (char& c : name)
            c = c == '/' ? '-' : c;
        m_path = ::testing::TempDir() + "tagging-" + name + "-" + std::to_string(getpid());
        Run("rm -rf " + Quote(m_path) + " && mkdir -p " + Quote(m_path));
    }
    ~ScratchDir() { Run("rm -rf " + Quote(m_path)); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

enum class Layout { kMoovLast, kMoovFirst, kThirdGeneration };

inline void PrintTo(Layout layout, std::ostream* out)
{
    switch (layout) {
    case Layout::kMoovLast:
        *out << "moov last";
        break;
    case Layout::kMoovFirst:
        *out << "moov first";
        break;
    case Layout::kThirdGeneration:
        *out << "3GP";
        break;
    }
}

// One second of video and sound with ffmpeg's own tags ("Old title", "Old artist" and
// its encoder) in a 'udta' of its own.
inline std::string MakeMovie(const ScratchDir& dir, Layout layout)
{
    std::string path = dir.File(layout == Layout::kThirdGeneration ? "movie.3gp" : "movie.mp4");
    std::string command = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=64x48:rate=10 "
                          "-f lavfi -i sine=frequency=440:sample_rate=8000 -t 1 -c:v mpeg4 -c:a aac "
                          "-metadata title='Old title' -metadata artist='Old artist' ";
    if (layout == Layout::kMoovFirst)
        command += "-movflags +faststart ";
    if (layout == Layout::kThirdGeneration)
        command += "-f 3gp ";
    Outcome made = Run(command + Quote(path) + " 2>&1");
    EXPECT_EQ(made.status, 0) << made.output;
    return path;
}

inline std::string Probe(const std::string& path)
{
    return Run("ffprobe -v error -show_entries format_tags -of default=nw=1 " + Quote(path) + " 2>&1").output;
}

// Every packet's checksum: equal before and after means the media is untouched.
inline std::string PacketChecksums(const std::string& path)
{
    return Run("ffmpeg -nostdin -v error -i " + Quote(path) + " -map 0 -c copy -f framemd5 - 2>&1").output;
}

}  // namespace tools
