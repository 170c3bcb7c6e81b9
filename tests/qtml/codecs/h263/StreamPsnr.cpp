#include "tests/qtml/codecs/h263/StreamPsnr.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

CommandResult RunCommand(const std::string& command)
{
    CommandResult result{-1, std::string()};
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return result;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, got);
    int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && written;
}

bool ReadBytes(const std::string& path, std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    bytes.clear();
    uint8_t buffer[65536];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.insert(bytes.end(), buffer, buffer + got);
    std::fclose(file);
    return true;
}

std::string ScratchPath(const std::string& name)
{
    return "h263_" + std::to_string(getpid()) + "_" + name;
}

std::string DecodeErrors(const std::string& stream, double frameRate)
{
    return RunCommand("ffmpeg -nostdin -v error -framerate " + std::to_string(frameRate) + " -f h263 -i " + stream
                      + " -f null -")
        .output;
}

bool DecodeToYuv(const std::string& stream, std::vector<uint8_t>& yuv)
{
    const std::string path = stream + ".yuv";
    CommandResult result = RunCommand("ffmpeg -nostdin -v error -y -f h263 -i " + stream
                                      + " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + path);
    bool read = result.status == 0 && ReadBytes(path, yuv);
    std::remove(path.c_str());
    return read;
}

std::string ProbeStream(const std::string& stream, const std::string& entry)
{
    std::string output = RunCommand("ffprobe -v error -f h263 -select_streams v:0 -show_entries stream=" + entry
                                    + " -of default=noprint_wrappers=1:nokey=1 " + stream)
                             .output;
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

std::string ProbePictureTypes(const std::string& stream)
{
    std::string output = RunCommand("ffprobe -v error -f h263 -show_entries frame=pict_type -of "
                                    "default=noprint_wrappers=1:nokey=1 " + stream)
                             .output;
    std::string types;
    for (char c : output) {
        if (c == 'I' || c == 'P')
            types += c;
    }
    return types;
}

namespace {

double ValueAfter(const std::string& text, const char* key)
{
    size_t at = text.rfind(key);
    if (at == std::string::npos)
        return -1.0;
    return std::atof(text.c_str() + at + std::strlen(key));
}

} // namespace

PsnrReport MeasurePsnr(const std::string& stream, const std::string& source, const std::string& sourceFormat,
                       int sourceWidth, int sourceHeight, const std::string& scale)
{
    const std::string size = std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight);
    // Both inputs renumbered, so that the filter pairs decoded frame n with source frame
    // n whatever times the temporal references give.
    std::string sourceChain = "[1:v]";
    if (!scale.empty())
        sourceChain += "[0:v]scale2ref=flags=" + scale + "[scaled][decoded0];[scaled]";
    sourceChain += "format=yuv420p,setpts=N/(25*TB)[source];";
    const std::string decoded = scale.empty() ? "[0:v]" : "[decoded0]";
    CommandResult result = RunCommand(
        "ffmpeg -nostdin -hide_banner -nostats -f h263 -i " + stream + " -f rawvideo -pix_fmt " + sourceFormat
        + " -video_size " + size + " -i " + source + " -lavfi \"" + sourceChain + decoded
        + "setpts=N/(25*TB)[decoded];[decoded][source]psnr\" -f null -");
    PsnrReport report;
    report.average = ValueAfter(result.output, "average:");
    report.luma = ValueAfter(result.output, "PSNR y:");
    report.frames = static_cast<int>(ValueAfter(result.output, "frame="));
    return report;
}

double PsnrBetween(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b)
{
    if (a.size() != b.size() || a.empty())
        return -1.0;
    double sum = 0.0;
    for (size_t i = 0; i < a.size(); ++i) {
        double d = static_cast<double>(a[i]) - b[i];
        sum += d * d;
    }
    double mse = sum / a.size();
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
