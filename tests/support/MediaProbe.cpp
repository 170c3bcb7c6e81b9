#include "tests/support/MediaProbe.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "tests/support/FileContents.h"
#include "tests/support/RequiredTools.h"
#include "tests/support/ScratchFiles.h"
#include "tests/support/ShellCommand.h"

namespace {

const bool kTools = CRequiredTools::Add({ETool::kFfmpeg, ETool::kFaad});

// Empty lines are dropped, so callers may look at a line's first character without checking.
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
        // Only the first '=' splits the pair, so a value may contain more of them. A piece without
        // one is skipped.
        size_t equals = pair.find('=');
        if (equals != std::string::npos)
            fields[pair.substr(0, equals)] = pair.substr(equals + 1);
    }
    return fields;
}

// A framemd5 line lists stream, times, duration and size, with the hash after the last comma;
// lines starting with '#' are its header. The blank after that comma stays in the hash, which does
// no harm while both sides of a comparison come from here.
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

std::vector<uint8_t> Bytes(const std::string& text)
{
    return std::vector<uint8_t>(text.begin(), text.end());
}

// ffmpeg and ffprobe apply options to the input that follows them, so these must stand before -i.
std::string Input(const std::string& path, const std::string& inputOptions)
{
    return (inputOptions.empty() ? "" : inputOptions + " ") + "-i " + ShellQuoted(path);
}

}  // namespace

CFields ProbeFormat(const std::string& path)
{
    std::string out = RunCommand("ffprobe -v error -show_entries format=duration,nb_streams:format_tags=major_brand,"
                                 "minor_version,compatible_brands,creation_time -of compact=p=0 " +
                                 ShellQuoted(path))
                          .output;
    // Only the first line is parsed; with no output the map is empty.
    return ParseCompact(out.substr(0, out.find('\n')));
}

std::vector<CFields> ProbeStreams(const std::string& path, const std::string& inputOptions)
{
    std::vector<CFields> streams;
    std::string out = RunCommand("ffprobe -v error -show_entries stream=index,id,codec_type,codec_name,"
                                 "codec_tag_string,time_base,start_pts,start_time,duration_ts,duration,nb_frames,"
                                 "width,height,pix_fmt,r_frame_rate,avg_frame_rate,sample_aspect_ratio,display_aspect_ratio,profile,level,sample_rate,channels,bits_per_sample "
                                 "-of compact=p=0 " +
                                 Input(path, inputOptions))
                          .output;
    for (const std::string& line : Lines(out))
        streams.push_back(ParseCompact(line));
    return streams;
}

// The key is the full name in ffprobe's flat output, such as "streams.stream.0.width". The '=' in
// the prefix keeps a key from matching a longer one that starts alike. Quotes around text values
// are removed; a missing key gives the same empty string as an empty value.
std::string ProbeValue(const std::string& path, const std::string& key)
{
    std::string all = RunCommand("ffprobe -v error -of flat -show_format -show_streams " + ShellQuoted(path)).output;
    std::string prefix = key + "=";
    for (const std::string& line : Lines(all)) {
        if (line.compare(0, prefix.size(), prefix) != 0)
            continue;
        std::string value = line.substr(prefix.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return "";
}

std::string ProbeTags(const std::string& path)
{
    return RunCommand("ffprobe -v error -show_entries format_tags -of default=nw=1 " + ShellQuoted(path), true).output;
}

std::string ProbePictureTypes(const std::string& path, const std::string& inputOptions)
{
    std::string output = RunCommand("ffprobe -v error -show_entries frame=pict_type -of "
                                    "default=noprint_wrappers=1:nokey=1 " +
                                    Input(path, inputOptions))
                             .output;
    std::string types;
    for (char c : output) {
        if (c == 'I' || c == 'P')
            types += c;
    }
    return types;
}

std::vector<CPacket> ProbePackets(const std::string& path)
{
    std::vector<CPacket> packets;
    std::string out = RunCommand("ffprobe -v error -show_entries packet=stream_index,pts,duration,pos,size,flags "
                                 "-of compact=p=0 " +
                                 ShellQuoted(path))
                          .output;
    for (const std::string& line : Lines(out)) {
        CFields fields = ParseCompact(line);
        // A field ffprobe left out reads as an empty string, and that or "N/A" becomes 0. Key
        // frames have flags beginning with 'K'.
        packets.push_back({std::atoi(fields["stream_index"].c_str()), std::atoll(fields["pts"].c_str()),
                           std::atoll(fields["duration"].c_str()), std::atoll(fields["pos"].c_str()),
                           std::atoll(fields["size"].c_str()), fields["flags"].compare(0, 1, "K") == 0});
    }
    return packets;
}

// Stream copy hashes the packets as stored, without decoding, so two files compare equal only if
// their coded data and timing do.
std::string PacketChecksums(const std::string& path)
{
    return RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -map 0 -c copy -f framemd5 -", true)
        .output;
}

// Passthrough keeps ffmpeg from repeating or dropping frames to even out the rate, so there is one
// hash for each decoded frame.
std::vector<std::string> FileFrameHashes(const std::string& path, const std::string& pixelFormat)
{
    return HashesOf(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) +
                               " -map 0:v -fps_mode passthrough -pix_fmt " + pixelFormat + " -f framemd5 -")
                        .output);
}

// The counterpart of FileFrameHashes for source pixels: both convert to the same pixel format
// before hashing, so the lists can be compared. Raw video has no headers, so ffmpeg cuts frames by
// size alone; at 64x48 each takes 64 * 48 * 4 = 12288 bytes.
std::vector<std::string> RawFrameHashes(const std::vector<uint8_t>& bgra, int width, int height,
                                        const std::string& pixelFormat)
{
    const std::string raw = ScratchPath("frames.bgra");
    WriteWholeFile(raw, bgra);
    std::vector<std::string> hashes = HashesOf(
        RunCommand("ffmpeg -nostdin -v error -f rawvideo -pix_fmt bgra -s " + std::to_string(width) + "x" +
                   std::to_string(height) + " -i " + ShellQuoted(raw) + " -fps_mode passthrough -pix_fmt " +
                   pixelFormat + " -f framemd5 -")
            .output);
    std::remove(raw.c_str());
    return hashes;
}

// The frames of the first video stream follow each other without headers, so the caller needs the
// frame size and pixel format to find one.
std::vector<uint8_t> DecodedVideo(const std::string& path, const std::string& pixelFormat,
                                  const std::string& inputOptions)
{
    return Bytes(RunCommand("ffmpeg -nostdin -v error " + Input(path, inputOptions) +
                            " -map 0:v:0 -fps_mode passthrough -f rawvideo -pix_fmt " + pixelFormat + " -")
                     .output);
}

std::vector<uint8_t> DecodedAudio(const std::string& path, const std::string& rawFormat)
{
    return Bytes(RunCommand("ffmpeg -nostdin -v error -i " + ShellQuoted(path) + " -map 0:a:0 -f " + rawFormat + " -")
                     .output);
}

std::vector<int16_t> DecodedSamples(const std::string& path)
{
    const std::vector<uint8_t> bytes = DecodedAudio(path, "s16le");
    std::vector<int16_t> samples(bytes.size() / 2);
    // The low byte comes first: 0x34, 0x12 gives 0x1234, and 0xFF, 0xFF gives -1. Channels stay
    // interleaved.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    return samples;
}

// The null output makes ffmpeg decode everything and write nothing. An empty result means that it
// reported no error and exited with 0.
std::string DecodeComplaints(const std::string& path, const std::string& outputOptions,
                             const std::string& inputOptions)
{
    CCommandResult decoded = RunCommand("ffmpeg -nostdin -v error " + Input(path, inputOptions) + " " +
                                            outputOptions + " -f null -",
                                        true);
    // A decoder that gives up may say nothing at this level; its exit status tells.
    if (decoded.exitCode != 0)
        decoded.output += "(ffmpeg exited with " + std::to_string(decoded.exitCode) + ")";
    return decoded.output;
}

// Runs faad twice, first for its description of the file and then to decode it. Each early return
// leaves the frame count at 0, so a caller can tell that decoding was not reached.
CFaadReport FaadReport(const std::string& path)
{
    CFaadReport report{"", 0.0, 0, 0, 0};
    const std::string info = RunCommand("faad -i " + ShellQuoted(path), true).output;
    const size_t heading = info.find("file info:");
    if (heading == std::string::npos)
        return report;
    const std::vector<std::string> lines = Lines(info.substr(heading));
    if (lines.size() < 2)
        return report;
    // The line after the heading holds the format, a tab, and then text like "2.000 secs, 1 ch,
    // 8000 Hz". Scanning starts at the tab, so digits in the format name cannot be taken for the
    // duration.
    report.summary = lines[1];
    const size_t tab = report.summary.find('\t');
    if (tab == std::string::npos ||
        std::sscanf(report.summary.c_str() + tab, "%lf secs, %d ch, %d Hz", &report.seconds, &report.channels,
                    &report.rate) != 3)
        return report;
    const std::string raw = ScratchPath("faad.raw");
    RunCommand("faad -q -f 2 -o " + ShellQuoted(raw) + " " + ShellQuoted(path), true);
    // Format 2 is raw PCM without a header, 16 bits a sample, so 32000 bytes in two channels are
    // 8000 frames. The check avoids dividing by zero channels.
    if (report.channels > 0)
        report.decodedFrames = ReadWholeFile(raw).size() / (2u * static_cast<size_t>(report.channels));
    std::remove(raw.c_str());
    return report;
}

// At trace level ffprobe logs the atoms as it parses them, so the log itself is the result.
std::string AtomTrace(const std::string& path)
{
    return RunCommand("ffprobe -v trace " + ShellQuoted(path), true).output;
}
