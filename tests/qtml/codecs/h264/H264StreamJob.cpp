// h264_stream_job WIDTH HEIGHT FRAME-RATE BITS-PER-SECOND KEY-FRAME-INTERVAL IN OUT:
// codes the 4:2:0 frames of the file IN, back to back, with the project's H.264 encoder
// and writes the stream to OUT with start codes, its parameter sets first. Built in both
// builds, so that their streams of one job can be set side by side.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "qtml/codecs/h264/H264Encoder.h"

namespace {

constexpr char kStartCode[] = {0, 0, 0, 1};

void WriteUnit(std::ofstream& out, const uint8_t* unit, size_t size)
{
    out.write(kStartCode, sizeof kStartCode);
    out.write(reinterpret_cast<const char*>(unit), static_cast<std::streamsize>(size));
}

// The access unit's NAL units, behind start codes in place of their 4-byte lengths.
void WriteAccessUnit(std::ofstream& out, const std::vector<uint8_t>& unit)
{
    for (size_t at = 0; at + 4 <= unit.size();) {
        const size_t length = (static_cast<size_t>(unit[at]) << 24) | (static_cast<size_t>(unit[at + 1]) << 16) |
                              (static_cast<size_t>(unit[at + 2]) << 8) | unit[at + 3];
        WriteUnit(out, unit.data() + at + 4, length);
        at += 4 + length;
    }
}

int Fail(const char* what)
{
    std::fprintf(stderr, "h264_stream_job: %s\n", what);
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 8)
        return Fail("usage: WIDTH HEIGHT FRAME-RATE BITS-PER-SECOND KEY-FRAME-INTERVAL IN OUT");
    H264Settings settings;
    settings.width = std::atoi(argv[1]);
    settings.height = std::atoi(argv[2]);
    settings.frameRate = std::atof(argv[3]);
    settings.dataRate = static_cast<uint32_t>(std::strtoul(argv[4], nullptr, 10));
    settings.keyFrameInterval = std::atoi(argv[5]);
    std::ifstream in(argv[6], std::ios::binary);
    if (!in)
        return Fail("cannot read the frames");
    const std::vector<uint8_t> frames((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    CH264Encoder encoder;
    if (!encoder.Open(settings))
        return Fail("the encoder does not open for these settings");
    std::ofstream out(argv[7], std::ios::binary | std::ios::trunc);
    WriteUnit(out, encoder.SequenceParameterSet().data(), encoder.SequenceParameterSet().size());
    WriteUnit(out, encoder.PictureParameterSet().data(), encoder.PictureParameterSet().size());

    const size_t lumaBytes = static_cast<size_t>(settings.width) * settings.height;
    const size_t chromaBytes = lumaBytes / 4;
    const size_t frameBytes = lumaBytes + 2 * chromaBytes;
    const int strides[3] = {settings.width, settings.width / 2, settings.width / 2};
    std::vector<uint8_t> unit;
    for (size_t at = 0; at + frameBytes <= frames.size(); at += frameBytes) {
        const uint8_t* planes[3] = {frames.data() + at, frames.data() + at + lumaBytes,
                                    frames.data() + at + lumaBytes + chromaBytes};
        bool key = false;
        if (!encoder.Encode(planes, strides, unit, key))
            return Fail("the encoder failed");
        WriteAccessUnit(out, unit);
    }
    out.close();
    return out.fail() ? Fail("cannot write the stream") : 0;
}
