// A file read or written whole, for tests in both builds. Inline, so that the fuzzers,
// which the fuzz build makes without the support libraries, use it too.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline bool FileExists(const std::string& path)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file != nullptr)
        std::fclose(file);
    return file != nullptr;
}

// Empty when the file cannot be read.
inline std::string ReadWholeText(const std::string& path)
{
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char block[65536];
        size_t got;
        while ((got = std::fread(block, 1, sizeof block, file)) > 0)
            text.append(block, got);
        std::fclose(file);
    }
    return text;
}

inline std::vector<uint8_t> ReadWholeFile(const std::string& path)
{
    const std::string text = ReadWholeText(path);
    return std::vector<uint8_t>(text.begin(), text.end());
}

inline bool WriteWholeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool whole = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && whole;
}
