// Reads a SubRip (.srt) subtitle file: blocks apart by blank lines, each an optional cue
// number, a time line "HH:MM:SS,mmm --> HH:MM:SS,mmm" and the cue's text. The file comes
// from the user, so all of it is checked before anything is written: a block that is no
// cue, a time out of range, an end before its start or bytes that are not UTF-8 refuse
// the file, with the line they are on.
//
// What the track needs is one cue at a time: cues are put in the order of their starts,
// a cue ends where the next begins when they overlap, and a cue without text (or left
// without time) is a gap like any other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Milliseconds from the start of the movie; UTF-8 text, its lines apart by "\n".
struct SubtitleCue {
    uint32_t start;
    uint32_t end;
    std::string text;
};

class CSrtReader {
public:
    // The most text a cue holds: a timed text sample gives it a 16-bit length.
    static constexpr size_t kMaxCueText = 65535;

    // No subtitle file is larger; a larger one is no subtitle file.
    static constexpr uint32_t kMaxFileSize = 64u << 20;

    // False with the reason, and the line from 1 (0: the file as a whole), for a file
    // that does not read or holds no cue with text.
    bool Read(const uint8_t* bytes, size_t size);
    // The same for the file at path (UTF-8), which may also be missing or too large.
    bool ReadFile(const std::string& path);
    // "PATH, line N: REASON", or without the line when the file as a whole is refused.
    std::string Complaint(const std::string& path) const;
    const std::vector<SubtitleCue>& Cues() const { return m_cues; }
    unsigned RefusedLine() const { return m_refusedLine; }
    const std::string& Refusal() const { return m_refusal; }

private:
    bool Refuse(unsigned line, const char* reason);
    // Sorted, overlaps cut, empty cues dropped.
    void SettleCues();

    std::vector<SubtitleCue> m_cues;
    unsigned m_refusedLine = 0;
    std::string m_refusal;
};
