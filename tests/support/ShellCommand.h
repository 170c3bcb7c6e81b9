// Readers we did not write, run on the files our code writes: ffprobe for what a file
// holds, ffmpeg for what it decodes to.
#pragma once

#include <string>
#include <vector>

struct CommandResult {
    int exitCode = -1;
    std::string output;
};

// Runs a shell command and collects its standard output (standard error joins it when
// mergeErrors is set).
CommandResult RunCommand(const std::string& command, bool mergeErrors = false);

// One value of ffprobe's flat output, for example "streams.stream.0.codec_type".
std::string ProbeValue(const std::string& path, const std::string& key);
// Every line of ffprobe's flat output for the file's format and streams.
std::string ProbeAll(const std::string& path);
// The decoded video as packed 24-bit RGB frames, or the decoded audio as 16-bit PCM.
std::vector<unsigned char> DecodeVideoRgb24(const std::string& path);
std::vector<unsigned char> DecodeAudioS16(const std::string& path);
// What ffmpeg says while decoding the whole file; empty when it is silent.
std::string DecodeWarnings(const std::string& path);
