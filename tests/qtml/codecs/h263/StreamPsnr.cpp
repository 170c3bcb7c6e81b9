#include "tests/qtml/codecs/h263/StreamPsnr.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "tests/support/ShellCommand.h"

const char kRawH263Format[] = "-f h263";

std::string RawH263Input(double frameRate)
{
    return "-framerate " + std::to_string(frameRate) + " " + kRawH263Format;
}

namespace {

// The last occurrence counts, so a closing summary wins over earlier output; atof skips blanks
// after the key and stops where the number ends.
double ValueAfter(const std::string& text, const char* key)
{
    size_t at = text.rfind(key);
    if (at == std::string::npos)
        return -1.0;
    return std::atof(text.c_str() + at + std::strlen(key));
}

} // namespace

PsnrReport MeasurePsnr(const std::string& stream, const std::string& source, const std::string& sourceFormat,
                       int sourceWidth, int sourceHeight, const std::string& scale,
                       const std::string& streamFormat)
{
    const std::string size = std::to_string(sourceWidth) + "x" + std::to_string(sourceHeight);
    // Both inputs renumbered, so that the filter pairs decoded frame n with source frame
    // n whatever times the temporal references give.
    std::string sourceChain = "[1:v]";
    if (!scale.empty())
        sourceChain += "[0:v]scale2ref=flags=" + scale + "[scaled][decoded0];[scaled]";
    sourceChain += "format=yuv420p,setpts=N/(25*TB)[source];";
    const std::string decoded = scale.empty() ? "[0:v]" : "[decoded0]";
    CCommandResult result = RunCommand(
        "ffmpeg -nostdin -hide_banner -nostats " + streamFormat + " -i " + ShellQuoted(stream) + " -f rawvideo -pix_fmt "
            + sourceFormat + " -video_size " + size + " -i " + ShellQuoted(source) + " -lavfi \"" + sourceChain
            + decoded + "setpts=N/(25*TB)[decoded];[decoded][source]psnr\" -f null -",
        true);
    PsnrReport report;
    report.average = ValueAfter(result.output, "average:");
    report.luma = ValueAfter(result.output, "PSNR y:");
    report.meanOfPlanes = (report.luma + ValueAfter(result.output, " u:") + ValueAfter(result.output, " v:")) / 3;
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
    // Equal buffers would divide by zero, so 99 stands for them; an error of 1 in every sample
    // gives about 48.13 dB.
    return mse == 0.0 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}
