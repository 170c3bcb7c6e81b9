#include "tests/support/MediaProbe.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unistd.h>

namespace {

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

// "key=value|key=value" as ffprobe's compact writer prints a section.
CFields ParseCompact(const std::string& line)
{
    CFields fields;
    std::istringstream in(line);
    std::string pair;
    while (std::getline(in, pair, '|')) {
        size_t equals = pair.find('=');
        if (equals != std::string::npos)
            fields[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return fields;
}

std::vector<std::string> HashesOf(const std::string& framemd5)
{
    std::vector<std::string> hashes;
    for (const std::string& line : Lines(framemd5)) {
        if (line[0] == '#')
            continue;
        hashes.push_back(line.substr(line.rfind(',') + 1));
    }
    return hashes;
}

// A fresh file name in the temporary directory; the caller removes the file.
std::string TempPath()
{
    char name[] = "/tmp/qtml-probe-XXXXXX";
    int fd = mkstemp(name);
    if (fd >= 0)
        close(fd);
    return name;
}

std::vector<uint8_t> ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

std::string RunCommand(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char block[4096];
    size_t got;
    while ((got = std::fread(block, 1, sizeof block, pipe)) > 0)
        output.append(block, got);
    pclose(pipe);
    return output;
}

CFields ProbeFormat(const std::string& path)
{
    std::string out = RunCommand("ffprobe -v error -show_entries format=duration,nb_streams:format_tags=major_brand,"
                                 "minor_version,compatible_brands,creation_time -of compact=p=0 '" + path + "'");
    return ParseCompact(out.substr(0, out.find('\n')));
}

std::vector<CFields> ProbeStreams(const std::string& path)
{
    std::vector<CFields> streams;
    std::string out = RunCommand("ffprobe -v error -show_entries stream=index,id,codec_type,codec_name,"
                                 "codec_tag_string,time_base,start_pts,start_time,duration_ts,duration,nb_frames,"
                                 "width,height,pix_fmt,r_frame_rate,profile,sample_rate,channels,bits_per_sample "
                                 "-of compact=p=0 '" +
                                 path + "'");
    for (const std::string& line : Lines(out))
        streams.push_back(ParseCompact(line));
    return streams;
}

std::vector<CPacket> ProbePackets(const std::string& path)
{
    std::vector<CPacket> packets;
    std::string out = RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,duration,pos,size,flags "
                                 "-of compact=p=0 '" + path + "'");
    for (const std::string& line : Lines(out)) {
        CFields fields = ParseCompact(line);
        packets.push_back({std::atoi(fields["stream_index"].c_str()), std::atoll(fields["pts"].c_str()),
                           std::atoll(fields["duration"].c_str()), std::atoll(fields["pos"].c_str()),
                           std::atoll(fields["size"].c_str()), fields["flags"].compare(0, 1, "K") == 0});
    }
    return packets;
}

std::vector<std::string> FileFrameHashes(const std::string& path, const std::string& pixelFormat)
{
    return HashesOf(RunCommand("ffmpeg -v error -i '" + path + "' -map 0:v -fps_mode passthrough -pix_fmt " +
                               pixelFormat + " -f framemd5 -"));
}

std::vector<std::string> RawFrameHashes(const std::vector<uint8_t>& bgra, int width, int height,
                                        const std::string& pixelFormat)
{
    std::string raw = TempPath();
    {
        std::ofstream out(raw, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bgra.data()), static_cast<std::streamsize>(bgra.size()));
    }
    std::vector<std::string> hashes = HashesOf(RunCommand(
        "ffmpeg -v error -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" + std::to_string(height) +
        " -i '" + raw + "' -fps_mode passthrough -pix_fmt " + pixelFormat + " -f framemd5 -"));
    std::remove(raw.c_str());
    return hashes;
}

std::vector<uint8_t> DecodedAudio(const std::string& path, const std::string& rawFormat)
{
    std::string raw = TempPath();
    RunCommand("ffmpeg -v error -y -i '" + path + "' -map 0:a -f " + rawFormat + " '" + raw + "'");
    std::vector<uint8_t> bytes = ReadAll(raw);
    std::remove(raw.c_str());
    return bytes;
}

std::string DecodeComplaints(const std::string& path, const std::string& outputOptions)
{
    return RunCommand("ffmpeg -v error -i '" + path + "' " + outputOptions + " -f null - 2>&1");
}

CFaadReport FaadReport(const std::string& path)
{
    CFaadReport report{"", 0.0, 0, 0, 0};
    const std::string info = RunCommand("faad -i '" + path + "' 2>&1");
    const size_t heading = info.find("file info:");
    if (heading == std::string::npos)
        return report;
    const std::vector<std::string> lines = Lines(info.substr(heading));
    if (lines.size() < 2)
        return report;
    report.summary = lines[1];
    const size_t tab = report.summary.find('\t');
    if (tab == std::string::npos ||
        std::sscanf(report.summary.c_str() + tab, "%lf secs, %d ch, %d Hz", &report.seconds, &report.channels,
                    &report.rate) != 3)
        return report;
    const std::string raw = TempPath();
    RunCommand("faad -q -f 2 -o '" + raw + "' '" + path + "' 2>&1");
    if (report.channels > 0)
        report.decodedFrames = ReadAll(raw).size() / (2u * static_cast<size_t>(report.channels));
    std::remove(raw.c_str());
    return report;
}

std::string AtomTrace(const std::string& path)
{
    return RunCommand("ffprobe -v trace '" + path + "' 2>&1");
}
