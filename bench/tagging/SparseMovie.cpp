/*
 * Builds a small MP4 in memory and writes just its boxes, each at its final offset, so that the
 * sample data between them stays a hole. The boxes are put together from the inside out: the Put
 * helpers append big-endian fields to a body, Atom wraps the body with its size and type, and Moov
 * nests the results. WriteSparseMovie works out the layout and calls Moov twice, first for its
 * size and then with the real chunk offset. CopySparse later duplicates such a file without
 * filling its holes.
 */
#include "bench/tagging/SparseMovie.h"

#include <fcntl.h>
#include <unistd.h>

#include <vector>

namespace bench {
namespace {

using Bytes = std::vector<uint8_t>;

// Most significant byte first, as MP4 wants it: 1000 (0x000003E8) is appended as 00 00 03 E8.
void Put32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put16(Bytes& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

void PutText(Bytes& out, const char* text, size_t length)
{
    out.insert(out.end(), text, text + length);
}

// The size field counts its own 4 bytes and the 4 of the type, hence the 8: an empty body gives a
// box of size 8. `type` must have four characters, which is why "url " ends in a space.
Bytes Atom(const char* type, const Bytes& body)
{
    Bytes out;
    Put32(out, static_cast<uint32_t>(body.size() + 8));
    PutText(out, type, 4);
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

Bytes Matrix()
{
    Bytes out;
    for (uint32_t value : {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u})
        Put32(out, value);
    return out;
}

// AAC LC, 44.1 kHz, stereo: the elementary stream descriptor of ISO/IEC 14496-1.
Bytes Esds()
{
    // Each descriptor carries its length before its content, so the inner one is built first:
    // decoderConfig comes to 17 bytes and es to 5 + 17 + 3 = 25. Both are below 128 and so fit the
    // one-byte form of the length.
    Bytes out;
    Put32(out, 0);
    Bytes decoderConfig = {0x40, 0x15, 0, 0, 0};
    Put32(decoderConfig, 128000);
    Put32(decoderConfig, 128000);
    decoderConfig.insert(decoderConfig.end(), {0x05, 0x02, 0x12, 0x10});
    Bytes es = {0, 0, 0, 0x04, static_cast<uint8_t>(decoderConfig.size())};
    es.insert(es.end(), decoderConfig.begin(), decoderConfig.end());
    es.insert(es.end(), {0x06, 0x01, 0x02});
    out.insert(out.end(), {0x03, static_cast<uint8_t>(es.size())});
    out.insert(out.end(), es.begin(), es.end());
    return Atom("esds", out);
}

// `firstChunk` is the file offset of the first sample. All fields have a fixed width and the
// tables always have kSampleCount entries, so neither argument changes the size of the result;
// WriteSparseMovie depends on that.
Bytes Moov(uint64_t firstChunk, uint32_t sampleSize)
{
    const uint32_t duration = kSampleCount * 1024;
    // The track counts in 1/44100 s and the movie in milliseconds: 4096 samples of 1024 ticks make
    // 4194304 ticks, or 95108 ms.
    const uint32_t movieDuration = static_cast<uint32_t>(uint64_t{duration} * 1000 / 44100);
    Bytes mvhd;
    Put32(mvhd, 0);
    Put32(mvhd, 0);
    Put32(mvhd, 0);
    Put32(mvhd, 1000);
    Put32(mvhd, movieDuration);
    Put32(mvhd, 0x00010000);
    Put16(mvhd, 0x0100);
    mvhd.resize(mvhd.size() + 10, 0);
    Bytes matrix = Matrix();
    mvhd.insert(mvhd.end(), matrix.begin(), matrix.end());
    mvhd.resize(mvhd.size() + 24, 0);
    Put32(mvhd, 2);

    Bytes tkhd;
    Put32(tkhd, 3);
    Put32(tkhd, 0);
    Put32(tkhd, 0);
    Put32(tkhd, 1);
    Put32(tkhd, 0);
    Put32(tkhd, movieDuration);
    tkhd.resize(tkhd.size() + 8, 0);
    Put16(tkhd, 0);
    Put16(tkhd, 0);
    Put16(tkhd, 0x0100);
    Put16(tkhd, 0);
    tkhd.insert(tkhd.end(), matrix.begin(), matrix.end());
    Put32(tkhd, 0);
    Put32(tkhd, 0);

    Bytes mdhd;
    Put32(mdhd, 0);
    Put32(mdhd, 0);
    Put32(mdhd, 0);
    Put32(mdhd, 44100);
    Put32(mdhd, duration);
    Put16(mdhd, 0x55C4);
    Put16(mdhd, 0);

    Bytes hdlr;
    Put32(hdlr, 0);
    Put32(hdlr, 0);
    PutText(hdlr, "soun", 4);
    hdlr.resize(hdlr.size() + 12, 0);
    // The 13th byte is the terminating zero of the name.
    PutText(hdlr, "SoundHandler", 13);

    Bytes smhd(8, 0);
    Bytes url;
    // Flag 1 says that the media is in this same file, so the box needs no location.
    Put32(url, 1);
    Bytes dref;
    Put32(dref, 0);
    Put32(dref, 1);
    dref = Cat({dref, Atom("url ", url)});

    Bytes mp4a(6, 0);
    Put16(mp4a, 1);
    mp4a.resize(mp4a.size() + 8, 0);
    Put16(mp4a, 2);
    Put16(mp4a, 16);
    Put32(mp4a, 0);
    // The rate is 16.16 fixed point; the operand is unsigned because the shifted value no longer
    // fits a signed 32-bit integer.
    Put32(mp4a, 44100u << 16);
    mp4a = Cat({mp4a, Esds()});
    Bytes stsd;
    Put32(stsd, 0);
    Put32(stsd, 1);
    stsd = Cat({stsd, Atom("mp4a", mp4a)});

    Bytes stts;
    Put32(stts, 0);
    Put32(stts, 1);
    Put32(stts, kSampleCount);
    Put32(stts, 1024);
    // A single entry, from chunk 1 on: one sample per chunk, with sample description 1. 'stco'
    // therefore needs an offset for every sample.
    Bytes stsc;
    Put32(stsc, 0);
    Put32(stsc, 1);
    Put32(stsc, 1);
    Put32(stsc, 1);
    Put32(stsc, 1);
    Bytes stsz;
    Put32(stsz, 0);
    // A common sample size of 0 means that the sizes are listed one by one, which keeps a table
    // entry per sample although they are all equal.
    Put32(stsz, 0);
    Put32(stsz, kSampleCount);
    Bytes stco;
    Put32(stco, 0);
    Put32(stco, kSampleCount);
    for (uint32_t i = 0; i < kSampleCount; ++i) {
        Put32(stsz, sampleSize);
        Put32(stco, static_cast<uint32_t>(firstChunk + uint64_t{i} * sampleSize));
    }
    Bytes stbl = Cat({Atom("stsd", stsd), Atom("stts", stts), Atom("stsc", stsc), Atom("stsz", stsz),
                      Atom("stco", stco)});
    Bytes minf = Cat({Atom("smhd", smhd), Atom("dinf", Atom("dref", dref)), Atom("stbl", stbl)});
    Bytes mdia = Cat({Atom("mdhd", mdhd), Atom("hdlr", hdlr), Atom("minf", minf)});
    Bytes trak = Cat({Atom("tkhd", tkhd), Atom("mdia", mdia)});
    return Atom("moov", Cat({Atom("mvhd", mvhd), Atom("trak", trak)}));
}

// A short write counts as a failure. Writing beyond the current end leaves a hole in between.
bool WriteAt(int file, const Bytes& bytes, uint64_t offset)
{
    return pwrite(file, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
}

}  // namespace

bool WriteSparseMovie(const std::string& path, uint64_t mediaBytes, bool moovFirst, uint32_t padding,
                      uint32_t& moovSize)
{
    // The division rounds down, so the media shrinks to a multiple of 4096 bytes: 20 MiB gives
    // samples of 5120 bytes, 2 GiB samples of 524288.
    const uint32_t sampleSize = static_cast<uint32_t>(mediaBytes / kSampleCount);
    Bytes ftypBody;
    PutText(ftypBody, "isom", 4);
    Put32(ftypBody, 512);
    PutText(ftypBody, "isomiso2mp41", 12);
    const Bytes ftyp = Atom("ftyp", ftypBody);
    // Where 'mdat' starts depends on the size of a leading 'moov', whose offsets depend on where
    // 'mdat' starts. A trial with offset 0 breaks the circle, as its size is already the final
    // one.
    moovSize = static_cast<uint32_t>(Moov(0, sampleSize).size());
    const uint64_t mdatSize = uint64_t{sampleSize} * kSampleCount + 8;
    // The room is the whole 'free' box, its 8-byte header included, so padding other than 0 must
    // be at least 8.
    const uint32_t room = moovFirst ? padding : 0;
    const uint64_t mdatOffset = ftyp.size() + (moovFirst ? moovSize + room : 0);
    Bytes mdatHeader;
    Put32(mdatHeader, static_cast<uint32_t>(mdatSize));
    PutText(mdatHeader, "mdat", 4);
    const Bytes moov = Moov(mdatOffset + 8, sampleSize);

    int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (file < 0)
        return false;
    const uint64_t length = ftyp.size() + moovSize + room + mdatSize;
    Bytes freeHeader;
    Put32(freeHeader, room);
    PutText(freeHeader, "free", 4);
    // With 'moov' first the last bytes written are the 'mdat' header, and ftruncate extends the
    // file over the samples as one hole. With 'moov' last the file already has its full length.
    bool ok = WriteAt(file, ftyp, 0) && WriteAt(file, moov, moovFirst ? ftyp.size() : mdatOffset + mdatSize) &&
              (room == 0 || WriteAt(file, freeHeader, ftyp.size() + moovSize)) &&
              WriteAt(file, mdatHeader, mdatOffset) && ftruncate(file, static_cast<off_t>(length)) == 0 &&
              fsync(file) == 0;
    // close comes first in the expression so that the file is closed even after a failed write.
    return close(file) == 0 && ok;
}

bool CopySparse(const std::string& from, const std::string& to)
{
    int source = open(from.c_str(), O_RDONLY);
    int target = open(to.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    bool ok = source >= 0 && target >= 0;
    off_t length = ok ? lseek(source, 0, SEEK_END) : 0;
    std::vector<char> block(1 << 20);
    // Goes from one data extent to the next; SEEK_DATA answers -1 when only a hole is left, which
    // ends the loop.
    for (off_t data = ok ? lseek(source, 0, SEEK_DATA) : -1; ok && data >= 0 && data < length;
         data = lseek(source, data, SEEK_DATA)) {
        // The end of the file counts as a hole, so an extent that reaches it is bounded too.
        off_t hole = lseek(source, data, SEEK_HOLE);
        while (ok && data < hole) {
            size_t chunk = static_cast<size_t>(hole - data < static_cast<off_t>(block.size()) ? hole - data
                                                                                              : block.size());
            ok = pread(source, block.data(), chunk, data) == static_cast<ssize_t>(chunk) &&
                 pwrite(target, block.data(), chunk, data) == static_cast<ssize_t>(chunk);
            data += static_cast<off_t>(chunk);
        }
    }
    // Sets the full length, since a hole at the end of the source has had nothing written for it.
    ok = ok && ftruncate(target, length) == 0 && fsync(target) == 0;
    if (source >= 0)
        close(source);
    if (target >= 0)
        close(target);
    return ok;
}

}  // namespace bench
