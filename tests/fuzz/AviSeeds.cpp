// avi_seeds FOLDER: writes the AVI reader fuzzer's seeds, small files of every layout the
// reader knows, built field by field: RGB, YUV, PCM of 8, 16 and 24 bits, floats,
// the extensible format, OpenDML with an 'AVIX' RIFF, no index, one stream alone.
#include <cstdio>
#include <functional>
#include <string>

#include "tests/support/AviBuilder.h"
#include "tests/support/FileContents.h"

using avitest::FourCc;
using avitest::Movie;

namespace {

struct Seed {
    const char* name;
    std::function<void(Movie&)> set;
};

const Seed kSeeds[] = {
    {"rgb24-pcm16", [](Movie&) {}},
    {"rgb24-odd-width", [](Movie& m) { avitest::SetPicture(m.video, 7, -5, 24, 0, 3); }},
    {"rgb32-pcm8", [](Movie& m) {
         avitest::SetPicture(m.video, 8, 8, 32, 0, 3);
         avitest::SetPcm(m.audio, 1, 1, 8, 8000, 3);
     }},
    {"yuy2-pcm24", [](Movie& m) {
         avitest::SetPicture(m.video, 8, 6, 16, FourCc("YUY2"), 3);
         avitest::SetPcm(m.audio, 1, 2, 24, 8000, 3);
     }},
    {"i420-float", [](Movie& m) {
         avitest::SetPicture(m.video, 9, 7, 12, FourCc("I420"), 3);
         for (avitest::Bytes& frame : m.video.frames)
             frame.resize(9 * 7 + 2 * 5 * 4);
         avitest::SetPcm(m.audio, 3, 1, 32, 8000, 3);
     }},
    {"nv12-extensible", [](Movie& m) {
         avitest::SetPicture(m.video, 8, 8, 12, FourCc("NV12"), 3);
         avitest::SetPcm(m.audio, 0xFFFE, 6, 16, 8000, 3);
         m.audio.strf.dwChannelMask = 0x3F;
     }},
    {"opendml-avix", [](Movie& m) {
         avitest::SetPicture(m.video, 8, 8, 24, 0, 6);
         avitest::SetPcm(m.audio, 1, 2, 16, 8000, 6);
         m.avixFrom = 3;
     }},
    {"no-idx1", [](Movie& m) {
         avitest::SetPicture(m.video, 8, 8, 24, 0, 3);
         avitest::SetPcm(m.audio, 1, 2, 16, 8000, 3);
         m.idx1 = false;
     }},
    {"audio-only", [](Movie& m) {
         m.hasVideo = false;
         avitest::SetPcm(m.audio, 1, 2, 16, 8000, 3);
     }},
    {"video-only-mjpg", [](Movie& m) {
         m.hasAudio = false;
         avitest::SetPicture(m.video, 8, 8, 24, FourCc("MJPG"), 3);
         m.video.frames[1].resize(20);
     }},
};

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fputs("usage: avi_seeds FOLDER\n", stderr);
        return 1;
    }
    for (const Seed& seed : kSeeds) {
        Movie movie = avitest::SmallMovie();
        avitest::SetPicture(movie.video, 8, 8, 24, 0, 3);
        avitest::SetPcm(movie.audio, 1, 2, 16, 8000, 3);
        seed.set(movie);
        if (!WriteWholeFile(std::string(argv[1]) + "/" + seed.name + ".avi", avitest::FileBytes(movie))) {
            std::fprintf(stderr, "avi_seeds: cannot write %s\n", seed.name);
            return 1;
        }
    }
    return 0;
}
