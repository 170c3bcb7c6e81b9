// ANSI to UTF-16 for a system whose ANSI code page is UTF-8. Malformed bytes become
// U+FFFD, as Windows does for code page 65001.
#include <cstring>
#include <vector>

#include "platform/win32/HandleObject.h"

namespace {

// Converts in two stages: DecodeUtf8 takes one code point at a time off the input, and
// MultiByteToWideChar gathers the UTF-16 units before it touches the caller's buffer. The needed
// size is therefore known in time for both the size query and the capacity check, and a buffer
// that is too small is left unchanged.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at text[i], advancing i past what it used.
char32_t DecodeUtf8(const unsigned char* text, size_t length, size_t& i)
{
    unsigned char lead = text[i++];
    if (lead < 0x80)
        return lead;
    int extra;
    char32_t value;
    // The smallest value that needs this many bytes; a lower one is an overlong form. C0 80
    // decodes to 0, below 0x80, and is replaced.
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        extra = 1, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        extra = 2, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        extra = 3, value = lead & 0x07, minimum = 0x10000;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < extra; ++k) {
        // The offending byte is not consumed, so the next call starts with it: E2 41 gives U+FFFD
        // and then the letter A.
        if (i >= length || (text[i] & 0xC0) != 0x80)
            return kReplacement;
        value = (value << 6) | (text[i++] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return kReplacement;
    return value;
}

}  // namespace

int MultiByteToWideChar(UINT, DWORD, LPCSTR text, int length, LPWSTR wide, int wideLength)
{
    if (text == nullptr || length == 0 || length < -1 || wideLength < 0) {
        win32::SetError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // With -1 the terminator is counted and converted too: "abc" gives 4 units, but only 3,
    // unterminated, with a length of 3.
    size_t count = length == -1 ? std::strlen(text) + 1 : static_cast<size_t>(length);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::vector<WCHAR> units;
    units.reserve(count);
    for (size_t i = 0; i < count;) {
        char32_t point = DecodeUtf8(bytes, count, i);
        if (point >= 0x10000) {
            // U+1F600 becomes 0xF600 here, whose upper bits 0x3D and lower ten bits 0x200 make the
            // pair D83D DE00.
            point -= 0x10000;
            units.push_back(static_cast<WCHAR>(0xD800 + (point >> 10)));
            units.push_back(static_cast<WCHAR>(0xDC00 + (point & 0x3FF)));
        } else {
            units.push_back(static_cast<WCHAR>(point));
        }
    }
    if (wideLength == 0)
        return static_cast<int>(units.size());
    if (units.size() > static_cast<size_t>(wideLength)) {
        win32::SetError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(wide, units.data(), units.size() * sizeof(WCHAR));
    return static_cast<int>(units.size());
}
