#include "tools/qt3gp-export/SrtReader.h"

#include <algorithm>
#include <cstring>

#include "tagging/RevertibleFile.h"

namespace {

constexpr uint64_t kMaxMilliseconds = UINT32_MAX;

struct Line {
    const char* begin;
    const char* end;
};

bool IsBlank(const Line& line)
{
    for (const char* p = line.begin; p != line.end; ++p)
        if (*p != ' ' && *p != '\t')
            return false;
    return true;
}

bool IsCueNumber(const Line& line)
{
    const char* p = line.begin;
    while (p != line.end && (*p == ' ' || *p == '\t'))
        ++p;
    const char* digits = p;
    while (p != line.end && *p >= '0' && *p <= '9')
        ++p;
    const char* last = p;
    while (p != line.end && (*p == ' ' || *p == '\t'))
        ++p;
    return last != digits && p == line.end;
}

bool IsTimeLine(const Line& line)
{
    const size_t length = static_cast<size_t>(line.end - line.begin);
    for (size_t i = 0; i + 3 <= length; ++i)
        if (std::memcmp(line.begin + i, "-->", 3) == 0)
            return true;
    return false;
}

// Whether the bytes are UTF-8 as it is written: no overlong forms, no surrogates,
// nothing past U+10FFFF.
bool IsUtf8(const Line& line)
{
    const auto* p = reinterpret_cast<const uint8_t*>(line.begin);
    const auto* end = reinterpret_cast<const uint8_t*>(line.end);
    while (p != end) {
        const uint8_t lead = *p++;
        if (lead < 0x80)
            continue;
        int more;
        uint32_t low;  // the smallest value a sequence of that length may hold
        uint32_t value;
        if ((lead & 0xE0) == 0xC0) {
            more = 1, low = 0x80, value = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            more = 2, low = 0x800, value = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            more = 3, low = 0x10000, value = lead & 0x07;
        } else {
            return false;
        }
        for (; more > 0; --more) {
            if (p == end || (*p & 0xC0) != 0x80)
                return false;
            value = (value << 6) | (*p++ & 0x3F);
        }
        if (value < low || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return false;
    }
    return true;
}

bool ReadDigits(const char*& p, const char* end, int minimum, int maximum, uint64_t& value)
{
    value = 0;
    int count = 0;
    while (p != end && *p >= '0' && *p <= '9' && count < maximum) {
        value = value * 10 + static_cast<uint64_t>(*p++ - '0');
        ++count;
    }
    return count >= minimum && (p == end || *p < '0' || *p > '9');
}

// H:MM:SS,mmm (hours of one to four digits; a full stop for the comma as some writers
// have it) in milliseconds.
bool ReadTime(const char*& p, const char* end, uint64_t& milliseconds)
{
    uint64_t hours, minutes, seconds, millis;
    if (!ReadDigits(p, end, 1, 4, hours) || p == end || *p++ != ':' || !ReadDigits(p, end, 2, 2, minutes) ||
        p == end || *p++ != ':' || !ReadDigits(p, end, 2, 2, seconds) || p == end || (*p != ',' && *p != '.') ||
        !ReadDigits(++p, end, 3, 3, millis) || minutes > 59 || seconds > 59)
        return false;
    milliseconds = ((hours * 60 + minutes) * 60 + seconds) * 1000 + millis;
    return milliseconds <= kMaxMilliseconds;
}

void SkipSpaces(const char*& p, const char* end)
{
    while (p != end && (*p == ' ' || *p == '\t'))
        ++p;
}

// START --> END, and after a space whatever a writer adds (positions some put there).
bool ReadTimes(const Line& line, uint64_t& start, uint64_t& end)
{
    const char* p = line.begin;
    SkipSpaces(p, line.end);
    if (!ReadTime(p, line.end, start))
        return false;
    SkipSpaces(p, line.end);
    if (line.end - p < 3 || std::memcmp(p, "-->", 3) != 0)
        return false;
    p += 3;
    SkipSpaces(p, line.end);
    if (!ReadTime(p, line.end, end))
        return false;
    return p == line.end || *p == ' ' || *p == '\t';
}

}  // namespace

bool CSrtReader::Refuse(unsigned line, const char* reason)
{
    m_cues.clear();
    m_refusedLine = line;
    m_refusal = reason;
    return false;
}

bool CSrtReader::Read(const uint8_t* bytes, size_t size)
{
    m_cues.clear();
    m_refusedLine = 0;
    m_refusal.clear();
    const char* p = reinterpret_cast<const char*>(bytes);
    const char* end = p + size;
    if (size >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    std::vector<Line> lines;
    while (p != end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* next = lineEnd == nullptr ? end : lineEnd + 1;
        if (lineEnd == nullptr)
            lineEnd = end;
        if (lineEnd != p && lineEnd[-1] == '\r')
            --lineEnd;
        lines.push_back({p, lineEnd});
        p = next;
    }
    for (size_t i = 0; i < lines.size(); ++i)
        if (!IsUtf8(lines[i]))
            return Refuse(static_cast<unsigned>(i + 1), "not UTF-8 text");

    size_t i = 0;
    while (i < lines.size()) {
        if (IsBlank(lines[i])) {
            ++i;
            continue;
        }
        if (IsCueNumber(lines[i]) && i + 1 < lines.size() && IsTimeLine(lines[i + 1]))
            ++i;
        if (!IsTimeLine(lines[i]))
            return Refuse(static_cast<unsigned>(i + 1), "expected a cue: its number or its times");
        uint64_t start, stop;
        if (!ReadTimes(lines[i], start, stop))
            return Refuse(static_cast<unsigned>(i + 1),
                          "the cue's times do not read; they are written 00:01:02,345 --> 00:01:04,000");
        if (stop < start)
            return Refuse(static_cast<unsigned>(i + 1), "the cue ends before it starts");
        const unsigned timesLine = static_cast<unsigned>(i + 1);
        SubtitleCue cue = {static_cast<uint32_t>(start), static_cast<uint32_t>(stop), std::string()};
        for (++i; i < lines.size() && !IsBlank(lines[i]); ++i) {
            if (IsTimeLine(lines[i]))
                return Refuse(static_cast<unsigned>(i + 1), "a cue's times inside the text of another; a blank line "
                                                            "ends each cue");
            if (!cue.text.empty())
                cue.text += '\n';
            cue.text.append(lines[i].begin, lines[i].end);
            if (cue.text.size() > kMaxCueText)
                return Refuse(timesLine, "the cue holds more than 65535 bytes of text");
        }
        m_cues.push_back(std::move(cue));
    }
    SettleCues();
    if (m_cues.empty())
        return Refuse(0, "the file holds no cue with text");
    return true;
}

bool CSrtReader::ReadFile(const std::string& path)
{
    CRevertibleFile file;
    if (!file.OpenForReading(path.c_str()))
        return Refuse(0, "cannot read it");
    if (file.Length() > kMaxFileSize)
        return Refuse(0, "larger than any subtitle file (64 MiB)");
    std::vector<uint8_t> bytes(static_cast<size_t>(file.Length()));
    if (!bytes.empty() && !file.ReadAt(0, bytes.data(), static_cast<uint32_t>(bytes.size())))
        return Refuse(0, "cannot read it");
    return Read(bytes.data(), bytes.size());
}

std::string CSrtReader::Complaint(const std::string& path) const
{
    return path + (m_refusedLine > 0 ? ", line " + std::to_string(m_refusedLine) : std::string()) + ": " + m_refusal;
}

void CSrtReader::SettleCues()
{
    const auto without = [this](bool (*drop)(const SubtitleCue&)) {
        m_cues.erase(std::remove_if(m_cues.begin(), m_cues.end(), drop), m_cues.end());
    };
    without([](const SubtitleCue& cue) { return cue.text.empty(); });
    std::stable_sort(m_cues.begin(), m_cues.end(),
                     [](const SubtitleCue& a, const SubtitleCue& b) { return a.start < b.start; });
    for (size_t i = 0; i + 1 < m_cues.size(); ++i)
        m_cues[i].end = std::min(m_cues[i].end, m_cues[i + 1].start);
    without([](const SubtitleCue& cue) { return cue.end == cue.start; });
}
