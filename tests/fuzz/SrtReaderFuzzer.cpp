// Arbitrary bytes through the subtitle reader. A file is refused with a reason and a line
// it has, or read into cues a track can hold: in order, apart, each with a time and text.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "tools/qt3gp-export/SrtReader.h"

namespace {

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    CSrtReader reader;
    if (!reader.Read(data, size)) {
        Require(!reader.Refusal().empty(), "a refusal without a reason");
        const size_t lines = static_cast<size_t>(std::count(data, data + size, '\n')) + 1;
        Require(reader.RefusedLine() <= lines, "a refusal on a line the file does not have");
        Require(reader.Cues().empty(), "cues left after a refusal");
        return 0;
    }
    Require(!reader.Cues().empty(), "a file read without a cue");
    uint32_t previousEnd = 0;
    for (const SubtitleCue& cue : reader.Cues()) {
        Require(cue.start < cue.end, "a cue without time");
        Require(cue.start >= previousEnd, "cues overlap or go back");
        Require(!cue.text.empty() && cue.text.size() <= CSrtReader::kMaxCueText, "a cue's text does not fit a sample");
        previousEnd = cue.end;
    }
    return 0;
}
