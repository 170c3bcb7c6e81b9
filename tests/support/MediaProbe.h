// What ffprobe and ffmpeg, readers we did not write, make of a file.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> CFields;

std::string RunCommand(const std::string& command);
CFields ProbeFormat(const std::string& path);
std::vector<CFields> ProbeStreams(const std::string& path);

struct CPacket {
    int stream;
    int64_t pts;
    int64_t duration;
    int64_t pos;
    int64_t size;
    bool key;
};
std::vector<CPacket> ProbePackets(const std::string& path);

// The MD5 of every video frame ffmpeg decodes from the file, converted to pixelFormat.
std::vector<std::string> FileFrameHashes(const std::string& path, const std::string& pixelFormat);
// The same for raw top-down BGRA frames.
std::vector<std::string> RawFrameHashes(const std::vector<uint8_t>& bgra, int width, int height,
                                        const std::string& pixelFormat);
// The file's audio as ffmpeg decodes it, written as rawFormat ("s16le", "s24le", "s8").
std::vector<uint8_t> DecodedAudio(const std::string& path, const std::string& rawFormat);
// What ffmpeg reports at level error and above while decoding everything; empty is good.
std::string DecodeComplaints(const std::string& path, const std::string& outputOptions = "");
// What faad, another AAC reader, says of the file's audio track: its summary line
// ("LC AAC\t2.000 secs, 1 ch, 8000 Hz") and the sample frames it decodes.
struct CFaadReport {
    std::string summary;
    double seconds;
    int channels;
    int rate;
    uint64_t decodedFrames;
};
CFaadReport FaadReport(const std::string& path);
// The atom log of ffprobe's most verbose level.
std::string AtomTrace(const std::string& path);
