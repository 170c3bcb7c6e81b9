// Arbitrary files through the tool's AVI reader. A file is refused with a reason, left
// to the system's filters as no AVI, or opened; an opened stream's units then fill
// buffers of the size it asked for, their times never go back, and seeks land inside.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "tests/support/FileContents.h"
#include "tools/qt3gp-export/AviReader.h"

namespace {

// Enough units to cross chunk, buffer and RIFF bounds, few enough to stay fast.
constexpr int64_t kMaxUnits = 64;

void Require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// libFuzzer ends without running exit handlers, so each run removes its own file.
const std::string& ScratchPath()
{
    static const std::string path = [] {
        const char* folder = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(folder) + "/avi-reader-fuzz-" + std::to_string(getpid()) + ".avi";
    }();
    return path;
}

template <class Stream>
void CheckSeeks(const Stream& stream)
{
    for (int64_t position : {INT64_MIN, int64_t{-1}, int64_t{0}, INT64_MAX}) {
        const int64_t unit = stream.FirstUnitAt(position);
        Require(unit >= 0 && unit <= stream.UnitCount(), "a seek lands outside the stream");
    }
}

void CheckVideo(const CAviVideoStream& video)
{
    std::vector<uint8_t> buffer(video.BufferSize());
    int64_t previous = INT64_MIN;
    for (int64_t unit = 0; unit < video.UnitCount() && unit < kMaxUnits; ++unit) {
        const int32_t got = video.Fill(unit, video.SampleEnd(unit), buffer.data());
        Require(got > 0 && static_cast<uint32_t>(got) <= video.BufferSize(), "a frame does not fit its buffer");
        const int64_t time = video.UnitTime(unit);
        Require(time >= previous && time < video.UnitTime(unit + 1), "frame times go back");
        Require(video.FirstUnitAt(time) <= unit, "a seek to a frame's time passes it");
        previous = time;
    }
    CheckSeeks(video);
}

void CheckAudio(const CAviAudioStream& audio)
{
    std::vector<uint8_t> buffer(audio.BufferSize());
    int64_t first = 0;
    for (int64_t count = 0; first < audio.UnitCount() && count < kMaxUnits; ++count) {
        const int64_t end = audio.SampleEnd(first);
        Require(end > first && end <= audio.UnitCount(), "a buffer's end is outside the stream");
        const int64_t bytes = (end - first) * audio.BlockAlign();
        Require(bytes <= audio.BufferSize(), "a buffer's sample frames do not fit it");
        Require(audio.Fill(first, end, buffer.data()) == bytes, "a buffer is not filled whole");
        Require(audio.UnitTime(first) < audio.UnitTime(end), "audio times go back");
        Require(audio.FirstUnitAt(audio.UnitTime(first)) == first, "a seek to a buffer's time misses it");
        first = end;
    }
    CheckSeeks(audio);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Require(WriteWholeFile(ScratchPath(), std::vector<uint8_t>(data, data + size)), "cannot write the scratch file");
    CAviReader reader;
    const EAviOpening opened = reader.Open(ScratchPath());
    Require((opened == kAviRefused) == !reader.Refusal().empty(), "a refusal without a reason, or a reason without one");
    if (opened == kAviOpened) {
        std::unique_ptr<CAviVideoStream> video = reader.TakeVideo();
        std::unique_ptr<CAviAudioStream> audio = reader.TakeAudio();
        Require(video || audio, "an AVI opened with neither stream");
        if (video)
            CheckVideo(*video);
        if (audio)
            CheckAudio(*audio);
    }
    unlink(ScratchPath().c_str());
    return 0;
}
