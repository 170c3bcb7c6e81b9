#include "tests/support/ShellCommand.h"

#include <cstdio>
#include <sys/wait.h>

namespace {

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

std::vector<unsigned char> Bytes(const std::string& text)
{
    return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace

CommandResult RunCommand(const std::string& command, bool mergeErrors)
{
    CommandResult result;
    FILE* pipe = popen((command + (mergeErrors ? " 2>&1" : " 2>/dev/null")).c_str(), "r");
    if (pipe == nullptr)
        return result;
    char chunk[65536];
    size_t got;
    while ((got = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        result.output.append(chunk, got);
    int status = pclose(pipe);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ProbeAll(const std::string& path)
{
    return RunCommand("ffprobe -v error -of flat -show_format -show_streams " + Quoted(path)).output;
}

std::string ProbeValue(const std::string& path, const std::string& key)
{
    std::string all = ProbeAll(path);
    std::string prefix = key + "=";
    size_t at = 0;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos)
            end = all.size();
        if (all.compare(at, prefix.size(), prefix) == 0) {
            std::string value = all.substr(at + prefix.size(), end - at - prefix.size());
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return value;
        }
        at = end + 1;
    }
    return "";
}

std::vector<unsigned char> DecodeVideoRgb24(const std::string& path)
{
    return Bytes(RunCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:v:0 -f rawvideo -pix_fmt rgb24 -").output);
}

std::vector<unsigned char> DecodeAudioS16(const std::string& path)
{
    return Bytes(RunCommand("ffmpeg -v error -i " + Quoted(path) + " -map 0:a:0 -f s16le -acodec pcm_s16le -").output);
}

std::string DecodeWarnings(const std::string& path)
{
    return RunCommand("ffmpeg -v error -i " + Quoted(path) + " -f null -", true).output;
}
