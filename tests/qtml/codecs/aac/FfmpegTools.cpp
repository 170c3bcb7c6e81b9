/*
 * Runs ffmpeg and ffprobe through the shell and returns what they print, along with helpers for
 * the files they read. A caller writes a stream with WriteFile, usually under a TempPath name, and
 * hands the path to the decoding or probing functions. Trouble is reported as text, so an empty
 * message means that the tool ran, printed nothing and ended with status 0.
 */
#include "tests/qtml/codecs/aac/FfmpegTools.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace aactest {

namespace {

std::string Run(const std::string& command)
{
    std::string output;
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return "cannot run: " + command;
    char buffer[4096];
    size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        output.append(buffer, got);
    // Without this, a tool that failed without printing would look like one that succeeded.
    if (pclose(pipe) != 0)
        output += "\n(exit status not 0: " + command + ")";
    return output;
}

std::string Quoted(const std::string& path)
{
    return "'" + path + "'";
}

}  // namespace

std::string TempPath(const std::string& name)
{
    // The process id keeps test programs running side by side from sharing files; within one
    // process the same name gives the same path.
    return (std::filesystem::temp_directory_path() / ("qt3gp-aac-" + std::to_string(getpid()) + "-" + name)).string();
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Also false if the file could not be opened, as writing to it then fails.
    return static_cast<bool>(file);
}

std::string DecodeMessages(const std::string& path)
{
    return Run("ffmpeg -nostdin -v error -i " + Quoted(path) + " -f null -");
}

bool DecodeToPcm(const std::string& path, std::vector<int16_t>& pcm, std::string& messages)
{
    const std::string raw = path + ".s16";
    messages = Run("ffmpeg -nostdin -v error -y -i " + Quoted(path) + " -f s16le -acodec pcm_s16le " + Quoted(raw));
    std::ifstream file(raw, std::ios::binary);
    // False means only that there is no output file. Complaints about a stream that did decode are
    // in messages, so callers have to look at both.
    if (!file)
        return false;
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    pcm.resize(bytes.size() / 2);
    // Joins little-endian bytes whatever the host's order. The casts to uint8_t stop a low byte of
    // 0x80 or more from being sign-extended over the high one.
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[2 * i]) | (static_cast<uint8_t>(bytes[2 * i + 1]) << 8));
    std::filesystem::remove(raw);
    return true;
}

std::string ProbeStream(const std::string& path)
{
    return Run("ffprobe -v error -select_streams a:0 -show_entries stream=codec_name,profile,sample_rate,channels "
               "-of default=noprint_wrappers=1 " + Quoted(path));
}

}  // namespace aactest
