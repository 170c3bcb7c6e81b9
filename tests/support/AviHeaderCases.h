// AVIs whose headers do not hold together, each a change to avitest::SmallMovie and
// the start of the reason the tool's reader gives: shared by the reader's own tests and
// the tool's table of hostile inputs under Wine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "tests/support/AviBuilder.h"

namespace avitest {

struct HeaderCase {
    const char* name;
    std::function<void(Movie&)> movie;
    // Then the file's bytes, for what the fields cannot say.
    std::function<void(Bytes&)> bytes;
    // A part of the reason.
    const char* refusal;
};

// The last audio chunk of the 'movi' list grown into the index after it.
inline void GrowLastAudioChunk(Bytes& file)
{
    const size_t index = Find(file, "idx1");
    size_t last = Find(file, "01wb", Find(file, "movi"));
    for (size_t next = last; next < index; next = Find(file, "01wb", next + 1))
        last = next;
    SetSize(file, last, 1280 + 100);
}

// The offset (field 2) or size (field 3) of an 'idx1' entry, counted from the last.
inline void SetIndexField(Bytes& file, size_t fromLast, int field, uint32_t value)
{
    const size_t index = Find(file, "idx1");
    const uint32_t size = file[index + 4] | file[index + 5] << 8 | file[index + 6] << 16 | uint32_t{file[index + 7]} << 24;
    const size_t at = index + 8 + size - 16 * (fromLast + 1) + 4 * field;
    for (int i = 0; i < 4; ++i)
        file[at + i] = static_cast<uint8_t>(value >> (8 * i));
}

inline const std::vector<HeaderCase>& RefusedHeaders()
{
    static const std::vector<HeaderCase> cases = {
        {"AudioBufferPastFourGigabytes",
         [](Movie& m) {
             // Once a buffer of 16 bytes, into which 16,000 were read.
             m.audio.strf.nSamplesPerSec = 2684354570u;
             m.audio.strf.nBlockAlign = 16;
             FillAudio(m.audio, 10, 100);
         },
         {}, "the AVI's audio nBlockAlign is 16, but 2 channels of 16 bits need 4"},
        {"AudioRateNoPlayerTakes",
         [](Movie& m) {
             SetPcm(m.audio, 1, 8, 16, 8000, 10);
             m.audio.strf.nSamplesPerSec = 2684354570u;
         },
         {}, "the AVI's audio nSamplesPerSec is 2684354570, outside the 1 to 768000"},
        {"AudioRateZero", [](Movie& m) { m.audio.strf.nSamplesPerSec = 0; }, {}, "nSamplesPerSec is 0"},
        {"AudioChannelsZero", [](Movie& m) { m.audio.strf.nChannels = 0; }, {}, "the AVI's audio nChannels is 0"},
        {"AudioBitsZero", [](Movie& m) { m.audio.strf.wBitsPerSample = 0; }, {},
         "the AVI's audio wBitsPerSample is 0"},
        {"FloatOf24Bits", [](Movie& m) { SetPcm(m.audio, 3, 2, 24, 8000, 10); }, {},
         "wBitsPerSample is 24, which no float samples have"},
        {"ExtensibleBlockAlign",
         [](Movie& m) {
             SetPcm(m.audio, 0xFFFE, 6, 24, 8000, 10);
             m.audio.strf.nBlockAlign = 12;
         },
         {}, "nBlockAlign is 12, but 6 channels of 24 bits need 18"},
        {"ExtensibleWithoutItsTail",
         [](Movie& m) {
             SetPcm(m.audio, 0xFFFE, 2, 16, 8000, 10);
             m.audio.strf.withCbSize = false;
         },
         {}, "wFormatTag is 0xFFFE, but its 'strf' of 16 bytes"},
        {"ValidBitsAboveContainer",
         [](Movie& m) {
             SetPcm(m.audio, 0xFFFE, 2, 16, 8000, 10);
             m.audio.strf.wValidBitsPerSample = 24;
         },
         {}, "wValidBitsPerSample is 24, more than its wBitsPerSample of 16"},
        {"CompressedBlockAlignZero",
         [](Movie& m) {
             m.audio.strf.wFormatTag = 0x55;
             m.audio.strf.nBlockAlign = 0;
         },
         {}, "the AVI's audio nBlockAlign is 0"},
        {"AudioScaleZero", [](Movie& m) { m.audio.strh.dwScale = 0; }, {}, "the AVI's audio dwScale is 0"},
        {"AudioRateOfHeaderZero", [](Movie& m) { m.audio.strh.dwRate = 0; }, {}, "the AVI's audio dwRate is 0"},
        {"AudioStartsAfterDecades",
         [](Movie& m) {
             m.audio.strh.dwStart = 0xFFFFFFFF;
             m.audio.strh.dwScale = 1;
             m.audio.strh.dwRate = 1;
         },
         {}, "the AVI's audio dwStart is 4294967295"},
        {"VideoScaleZero", [](Movie& m) { m.video.strh.dwScale = 0; }, {}, "the AVI's video dwScale is 0"},
        {"VideoRateZero", [](Movie& m) { m.video.strh.dwRate = 0; }, {}, "the AVI's video dwRate is 0"},
        {"MillionFramesASecond", [](Movie& m) { m.video.strh.dwRate = 1000000; }, {},
         "the AVI's video dwRate / dwScale is 1000000 / 1"},
        {"VideoStartsAfterDecades",
         [](Movie& m) {
             m.video.strh.dwStart = 0xFFFFFFFF;
             m.video.strh.dwScale = 1000;
         },
         {}, "the AVI's video dwStart is 4294967295"},
        {"WidthZero", [](Movie& m) { m.video.strf.biWidth = 0; }, {}, "the AVI's video biWidth is 0"},
        {"WidthBelowZero", [](Movie& m) { m.video.strf.biWidth = -16; }, {}, "the AVI's video biWidth is -16"},
        {"HeightZero", [](Movie& m) { m.video.strf.biHeight = 0; }, {}, "the AVI's video biHeight is 0"},
        {"HeightOfTheMostNegative", [](Movie& m) { m.video.strf.biHeight = INT32_MIN; }, {},
         "the AVI's video biHeight is -2147483648"},
        {"RgbOf13Bits", [](Movie& m) { m.video.strf.biBitCount = 13; }, {}, "the AVI's video biBitCount is 13"},
        {"PictureOfAGigabyte",
         [](Movie& m) {
             m.video.strf.biWidth = 16384;
             m.video.strf.biHeight = 16384;
             m.video.strf.biBitCount = 32;
         },
         {}, "a 16384 x 16384 frame of 32-bit RGB, 1073741824 bytes"},
        {"SizeImageAbovePicture", [](Movie& m) { m.video.strf.biSizeImage = 5000; }, {},
         "the AVI's video biSizeImage is 5000, but a 16 x 16 frame of 24-bit RGB takes 768"},
        {"FrameAbovePicture", [](Movie& m) { m.video.frames[3].resize(1000); }, {},
         "the AVI's video frame 3 is 1000 bytes, but a 16 x 16 frame of 24-bit RGB takes 768"},
        {"YuvFramePaddedBeyondReason",
         [](Movie& m) {
             SetPicture(m.video, 90, 50, 16, FourCc("YUY2"), 4);
             m.video.frames[2].resize(50000);
         },
         {}, "the AVI's video frame 2 is 50000 bytes, but a 90 x 50 frame of YUY2 takes 9000 (up to 16384 padded)"},
        {"YuvFrameShort",
         [](Movie& m) {
             SetPicture(m.video, 90, 50, 16, FourCc("YUY2"), 4);
             m.video.frames[1].resize(8999);
         },
         {}, "the AVI's video frame 1 is 8999 bytes, but a 90 x 50 frame of YUY2 takes 9000"},
        {"VideoFormatShort", [](Movie& m) { m.video.strf.biSize = 24; }, {},
         "the AVI's video 'strf' is 24 bytes, shorter than a BITMAPINFOHEADER's 40"},
        {"ChunkPastItsMovieList", {}, GrowLastAudioChunk, "runs 100 bytes past its 'movi' list"},
        {"StreamHeaderShort", {}, [](Bytes& file) { SetSize(file, Find(file, "strh"), 40); },
         "the AVI's stream 0 'strh' is 40 bytes, shorter than a stream header's 48"},
        {"StreamListPastHeaders", {},
         [](Bytes& file) {
             const size_t second = Find(file, "LIST", Find(file, "strl") + 4);
             SetSize(file, second, 100000);
         },
         "the AVI's 'strl' list of stream 1 runs past its 'hdrl' list"},
        {"IndexEntryPastTheFile", {}, [](Bytes& file) { SetIndexField(file, 0, 2, 0x7FFFFFF0); },
         "the AVI's 'idx1' entry 19 places a chunk at"},
        {"IndexEntryOutOfItsMovieList", {}, [](Bytes& file) { SetIndexField(file, 19, 3, 100000); },
         "the AVI's 'idx1' entry 0 places a chunk at"},
        {"NoHeaderList", {}, [](Bytes& file) { file[Find(file, "hdrl") + 3] = 'X'; },
         "the AVI has no 'hdrl' list"},
        {"NoStream",
         [](Movie& m) {
             m.hasVideo = false;
             m.hasAudio = false;
         },
         {}, "the AVI has neither a video nor an audio stream"},
    };
    return cases;
}

}  // namespace avitest
