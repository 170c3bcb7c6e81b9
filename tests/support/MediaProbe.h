// What ffprobe, ffmpeg and faad, readers we did not write, make of a file. Input options
// go before the file's name, for streams with no container ("-f h263").
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

typedef std::map<std::string, std::string> CFields;

CFields ProbeFormat(const std::string& path);
std::vector<CFields> ProbeStreams(const std::string& path, const std::string& inputOptions = "");
// One value of ffprobe's flat output for the format and streams, for example
// "streams.stream.0.codec_type" or "format.tags.title"; empty when there is none.
std::string ProbeValue(const std::string& path, const std::string& key);
// The file's tags as ffprobe prints them, "TAG:title=..." a line, with its complaints.
std::string ProbeTags(const std::string& path);
// The picture types of the video frames in order ("IPPP...").
std::string ProbePictureTypes(const std::string& path, const std::string& inputOptions = "");

struct CPacket {
    int stream;
    int64_t pts;
    int64_t duration;
    int64_t pos;
    int64_t size;
    bool key;
};
std::vector<CPacket> ProbePackets(const std::string& path);
// Every packet's checksum as ffmpeg copies the streams: equal before and after means
// the media is untouched.
std::string PacketChecksums(const std::string& path);

// The MD5 of every video frame ffmpeg decodes from the file, converted to pixelFormat.
std::vector<std::string> FileFrameHashes(const std::string& path, const std::string& pixelFormat);
// The same for raw top-down BGRA frames.
std::vector<std::string> RawFrameHashes(const std::vector<uint8_t>& bgra, int width, int height,
                                        const std::string& pixelFormat);
// The first video track decoded to raw frames of pixelFormat ("rgb24", "yuv420p"), every
// picture once.
std::vector<uint8_t> DecodedVideo(const std::string& path, const std::string& pixelFormat,
                                  const std::string& inputOptions = "");
// The first audio track decoded, written as rawFormat ("s16le", "s24le", "s8").
std::vector<uint8_t> DecodedAudio(const std::string& path, const std::string& rawFormat);
// The same as interleaved 16-bit samples.
std::vector<int16_t> DecodedSamples(const std::string& path);
// What ffmpeg reports at level error and above while decoding everything, and its exit
// status when that is not 0; empty is good.
std::string DecodeComplaints(const std::string& path, const std::string& outputOptions = "",
                             const std::string& inputOptions = "");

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
