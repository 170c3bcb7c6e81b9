// Runs ffmpeg and ffprobe on files the tests write: readers we did not write.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace aactest {

// A path in the temporary directory, unique to this process.
std::string TempPath(const std::string& name);
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Everything ffmpeg prints (at level "error") while decoding the whole file.
std::string DecodeMessages(const std::string& path);
// Decodes to interleaved 16-bit samples; messages gets what ffmpeg printed.
bool DecodeToPcm(const std::string& path, std::vector<int16_t>& pcm, std::string& messages);
// ffprobe's codec_name, profile, sample_rate and channels of the first stream, as
// "key=value" lines.
std::string ProbeStream(const std::string& path);

}  // namespace aactest
