#include "qtml/file/MovieFileWriter.h"

#include <algorithm>
#include <ctime>
#include <new>

#include "qtml/file/BigEndian.h"

namespace {

// 1.0 in 16.16 fixed point.
constexpr uint32_t kUnity = 0x00010000;
constexpr uint16_t kUndeterminedLanguage = 0x55C4;  // 'und', packed
constexpr uint32_t kTrackEnabledInMovie = 0x000003;
// Seconds from 1904-01-01, where these files count time from, to 1970-01-01.
constexpr uint64_t kSecondsFrom1904To1970 = 2082844800;

uint64_t ToMovieTime(uint64_t value, TimeScale scale)
{
    if (scale <= 0)
        return 0;
    const uint64_t s = static_cast<uint64_t>(scale);
    // Whole seconds and the remainder are scaled apart, so that a long time does not overflow in
    // the multiplication. Adding s / 2 rounds to nearest: 45000 at scale 30000 is one whole second
    // plus a remainder of 15000, together one and a half times the movie scale.
    return value / s * CMovieFileWriter::kMovieTimeScale + (value % s * CMovieFileWriter::kMovieTimeScale + s / 2) / s;
}

void WriteMatrix(CAtomWriter& atoms)
{
    // The identity matrix; its last element is 1.0 in 2.30 fixed point, unlike the 16.16 ones
    // before it.
    const uint32_t matrix[9] = {kUnity, 0, 0, 0, kUnity, 0, 0, 0, 0x40000000};
    for (uint32_t value : matrix)
        atoms.U32(value);
}

// Version 1 boxes carry 64-bit times; version 0 ones are used whenever they suffice.
bool NeedsVersion1(uint64_t value)
{
    return value > UINT32_MAX;
}

void WriteTime(CAtomWriter& atoms, bool version1, uint64_t value)
{
    if (version1)
        atoms.U64(value);
    else
        atoms.U32(static_cast<uint32_t>(value));
}

// The brands of a file whose codecs all belong to 3GPP releases up to release: '3gp6'
// and each older release every codec belongs to, '3gr6' when the movie box comes first
// and the media is interleaved for playing as it arrives, and 'isom'. Any other codec
// makes it a QuickTime movie, 'qt  '. A 'free' box fills the rest of the room the head
// has, except before a movie box that comes first: the room then goes after it.
// A 3GPP2 file says '3g2a' (C.S0050-0), or '3g2b' (C.S0050-A) when it holds H.264, the
// one codec of ours that came to 3GPP2 later; its minor version is the document's,
// 1.0.0 for both.
void WriteFileType(CAtomWriter& atoms, int release, bool threeGpp2, bool fastStart, uint32_t room)
{
    constexpr int kH264Release = 6;
    constexpr uint32_t kThreeGpp2Version = 0x00010000;
    OSType brands[5];
    size_t count = 0;
    if (threeGpp2 && release > 0) {
        brands[count++] = FourCC(release >= kH264Release ? "3g2b" : "3g2a");
        brands[count++] = FourCC("isom");
    } else if (release > 0) {
        brands[count++] = FourCC("3gp6");
        if (fastStart)
            brands[count++] = FourCC("3gr6");
        if (release <= 5)
            brands[count++] = FourCC("3gp5");
        if (release <= 4)
            brands[count++] = FourCC("3gp4");
        brands[count++] = FourCC("isom");
    } else {
        brands[count++] = FourCC("qt  ");
    }
    size_t box = atoms.Begin(FourCC("ftyp"));
    atoms.U32(brands[0]);
    atoms.U32(threeGpp2 && release > 0 ? kThreeGpp2Version : 0);
    for (size_t i = 0; i < count; ++i)
        atoms.U32(brands[i]);
    atoms.End(box);
    if (fastStart)
        return;
    const size_t used = 16 + 4 * count;
    box = atoms.Begin(FourCC("free"));
    atoms.Zeros(room - used - 8);
    atoms.End(box);
}

uint64_t Now()
{
    const std::time_t now = std::time(nullptr);
    // The clock answers -1 when it has no time, which becomes 0 here.
    return now < 0 ? 0 : static_cast<uint64_t>(now) + kSecondsFrom1904To1970;
}

uint64_t TrackMovieDuration(const CMovieTrack& track)
{
    // The two parts are rounded apart, as WriteTrack does, so that the movie's duration agrees
    // with the track's.
    return ToMovieTime(track.emptyEdit, track.timeScale) + ToMovieTime(track.mediaDuration, track.timeScale);
}

}  // namespace

bool CMovieFileWriter::Create(const char* path)
{
    if (!m_file.Create(path))
        return false;
    m_created = Now();
    CGrowArray<uint8_t> head;
    CAtomWriter atoms(head);
    WriteFileType(atoms, 6, m_threeGpp2, false, kFileTypeRoom);
    m_freeAt = head.Count();
    size_t box = atoms.Begin(FourCC("free"));
    atoms.End(box);
    atoms.Begin(FourCC("mdat"));
    if (atoms.Failed() || !m_file.Append(head.Data(), head.Count()))
        return false;
    m_mediaEnd = m_file.End();
    m_chunks.reset(new (std::nothrow) CAppendWorker(m_file, m_backgroundWrites));
    return m_chunks != nullptr;
}

bool CMovieFileWriter::WriteChunk(CGrowArray<uint8_t>& bytes, uint64_t& offset)
{
    offset = m_mediaEnd;
    const size_t size = bytes.Count();
    if (m_chunks == nullptr || !m_chunks->Append(bytes))
        return false;
    m_mediaEnd += size;
    return true;
}

bool CMovieFileWriter::DrainChunks()
{
    return m_chunks == nullptr || m_chunks->Drain();
}

bool CMovieFileWriter::Discard(const char* path)
{
    // The worker must be done with the file before it is discarded; whether its appends succeeded
    // no longer matters.
    DrainChunks();
    return m_file.Discard(path);
}

bool CMovieFileWriter::SettleMediaData()
{
    uint8_t header[16];
    // Counts the 'free' header, the 'mdat' header and the media, so 1000 bytes of media give 1016.
    const uint64_t largeSize = m_file.End() - m_freeAt;
    if (largeSize >= m_largeThreshold || largeSize - 8 > UINT32_MAX) {
        // A size of 1 says that a 64-bit size follows the type. This header takes all 16 bytes,
        // the 'free' box included, so the media stays where it is and chunk offsets hold.
        StoreBig32(header, 1);
        StoreBig32(header + 4, FourCC("mdat"));
        StoreBig64(header + 8, largeSize);
    } else {
        StoreBig32(header, 8);
        StoreBig32(header + 4, FourCC("free"));
        // Without the 8 bytes of the 'free' box: for 1000 bytes of media, 1008.
        StoreBig32(header + 8, static_cast<uint32_t>(largeSize - 8));
        StoreBig32(header + 12, FourCC("mdat"));
    }
    return m_file.WriteAt(m_freeAt, header, sizeof header);
}

bool CMovieFileWriter::Finish(const CMovieTrack* tracks, size_t count)
{
    // The newest release any codec needs; a codec of none makes a QuickTime movie.
    int release = 4;
    m_quickTime = false;
    for (size_t i = 0; i < count; ++i) {
        const int codec = tracks[i].sampleEntry->ThreeGppRelease();
        m_quickTime = m_quickTime || codec == 0;
        release = std::max(release, codec);
    }
    if (m_quickTime)
        release = 0;
    m_modified = Now();
    bool written = DrainChunks() && !(m_threeGpp2 && m_quickTime) && SettleMediaData() && WriteFileTypeAtStart(release);
    if (written && m_fastStart) {
        written = FinishFastStart(tracks, count);
    } else if (written) {
        CGrowArray<uint8_t> movie;
        written = WriteMovie(movie, tracks, count, 0) && m_file.Append(movie.Data(), movie.Count());
    }
    return m_file.Close() && written;
}

bool CMovieFileWriter::FinishFastStart(const CMovieTrack* tracks, size_t count)
{
    // Moving the media data may take an offset past the 32-bit range, and 'co64' makes
    // the movie box larger: settle the size, which grows at most once.
    CGrowArray<uint8_t> movie;
    uint64_t shift = 0;
    for (int pass = 0; pass < 3; ++pass) {
        movie.Clear();
        if (!WriteMovie(movie, tracks, count, shift))
            return false;
        const uint64_t needed = movie.Count() + kFastStartRoom;
        if (needed == shift)
            break;
        shift = needed;
    }
    // The movie box follows the file type box; the room after it takes what the head
    // has to spare.
    const uint64_t movieAt = m_fileTypeEnd;
    CGrowArray<uint8_t> room;
    CAtomWriter atoms(room);
    size_t box = atoms.Begin(FourCC("free"));
    atoms.Zeros(kFastStartRoom + static_cast<size_t>(m_freeAt - movieAt) - 8);
    atoms.End(box);
    return !atoms.Failed() && MoveMediaData(shift) && m_file.WriteAt(movieAt, movie.Data(), movie.Count()) &&
           m_file.WriteAt(movieAt + movie.Count(), room.Data(), room.Count());
}

// From the end backwards, so that no block is overwritten before it has moved.
bool CMovieFileWriter::MoveMediaData(uint64_t by)
{
    constexpr size_t kBlock = 1u << 20;
    CGrowArray<uint8_t> block;
    if (block.Extend(kBlock) == nullptr)
        return false;
    // Taken once before the loop, as the writes below reach past it.
    const uint64_t end = m_file.End();
    uint64_t at = end;
    while (at > m_freeAt) {
        // The last block, next to m_freeAt, may be short: 2.5 MiB moves as 1, 1 and 0.5 MiB. Each
        // block is read whole before it is written, so by may be smaller than a block.
        const size_t size = static_cast<size_t>(at - m_freeAt < kBlock ? at - m_freeAt : kBlock);
        at -= size;
        if (!m_file.ReadAt(at, block.Data(), size) || !m_file.WriteAt(at + by, block.Data(), size))
            return false;
    }
    return true;
}

bool CMovieFileWriter::WriteFileTypeAtStart(int release)
{
    CGrowArray<uint8_t> head;
    CAtomWriter atoms(head);
    WriteFileType(atoms, release, m_threeGpp2, m_fastStart, kFileTypeRoom);
    m_fileTypeEnd = m_fastStart ? head.Count() : m_freeAt;
    return !atoms.Failed() && head.Count() <= m_freeAt && m_file.WriteAt(0, head.Data(), head.Count());
}

void CMovieFileWriter::WriteTimes(CAtomWriter& atoms, bool version1) const
{
    WriteTime(atoms, version1, m_created);
    WriteTime(atoms, version1, m_modified);
}

bool CMovieFileWriter::WriteMovie(CGrowArray<uint8_t>& movie, const CMovieTrack* tracks, size_t count,
                                  uint64_t shift) const
{
    bool largeOffsets = false;
    for (size_t i = 0; i < count; ++i) {
        // Judged by where the chunks will lie after the move. One track past the limit gives every
        // track 64-bit offsets.
        const uint64_t largest = tracks[i].table->LargestChunkOffset() + shift;
        if (largest >= m_largeThreshold || largest > UINT32_MAX)
            largeOffsets = true;
    }
    CAtomWriter atoms(movie);
    uint64_t duration = 0;
    uint32_t nextTrackId = 1;
    for (size_t i = 0; i < count; ++i) {
        // The movie lasts as long as its longest track, and the next free track id is one above
        // the highest in use.
        uint64_t trackDuration = TrackMovieDuration(tracks[i]);
        if (trackDuration > duration)
            duration = trackDuration;
        if (tracks[i].trackId >= nextTrackId)
            nextTrackId = tracks[i].trackId + 1;
    }
    size_t moov = atoms.Begin(FourCC("moov"));
    // The version covers all time fields of a box, so one value that needs 64 bits widens them
    // all. Times counted from 1904 need them from 2212122496 seconds after 1970.
    const bool v1 = NeedsVersion1(duration) || NeedsVersion1(m_modified);
    size_t box = atoms.BeginFull(FourCC("mvhd"), v1 ? 1 : 0, 0);
    WriteTimes(atoms, v1);
    atoms.U32(kMovieTimeScale);
    WriteTime(atoms, v1, duration);
    atoms.U32(kUnity);  // rate
    atoms.U16(0x0100);  // volume
    atoms.Zeros(10);
    WriteMatrix(atoms);
    atoms.Zeros(24);
    atoms.U32(nextTrackId);
    atoms.End(box);
    for (size_t i = 0; i < count; ++i)
        WriteTrack(atoms, tracks[i], largeOffsets, shift);
    atoms.End(moov);
    // A failure inside WriteTrack stays in atoms, so its answer need not be checked for each
    // track.
    return !atoms.Failed();
}

bool CMovieFileWriter::WriteTrack(CAtomWriter& atoms, const CMovieTrack& track, bool largeOffsets,
                                  uint64_t shift) const
{
    const bool video = track.mediaType == VideoMediaType;
    const uint64_t emptyEdit = ToMovieTime(track.emptyEdit, track.timeScale);
    const uint64_t mediaInMovie = ToMovieTime(track.mediaDuration, track.timeScale);
    const uint64_t trackDuration = emptyEdit + mediaInMovie;
    const bool trimmed = track.mediaStart != 0 || track.mediaDuration != track.table->Duration();

    size_t trak = atoms.Begin(FourCC("trak"));
    bool v1 = NeedsVersion1(trackDuration) || NeedsVersion1(m_modified);
    size_t box = atoms.BeginFull(FourCC("tkhd"), v1 ? 1 : 0, kTrackEnabledInMovie);
    WriteTimes(atoms, v1);
    atoms.U32(track.trackId);
    atoms.U32(0);
    WriteTime(atoms, v1, trackDuration);
    atoms.Zeros(8);
    atoms.U16(0);  // layer
    atoms.U16(0);  // alternate group
    atoms.U16(video ? 0 : 0x0100);
    atoms.U16(0);
    WriteMatrix(atoms);
    atoms.U32(video ? static_cast<uint32_t>(track.width) : 0);
    atoms.U32(video ? static_cast<uint32_t>(track.height) : 0);
    atoms.End(box);

    if (track.emptyEdit > 0 || trimmed) {
        size_t edts = atoms.Begin(FourCC("edts"));
        v1 = NeedsVersion1(trackDuration) || NeedsVersion1(track.mediaStart);
        box = atoms.BeginFull(FourCC("elst"), v1 ? 1 : 0, 0);
        atoms.U32(track.emptyEdit > 0 ? 2 : 1);
        if (track.emptyEdit > 0) {
            WriteTime(atoms, v1, emptyEdit);
            WriteTime(atoms, v1, v1 ? UINT64_MAX : UINT32_MAX);  // media time -1: nothing plays
            atoms.U32(kUnity);
        }
        WriteTime(atoms, v1, mediaInMovie);
        WriteTime(atoms, v1, track.mediaStart);
        atoms.U32(kUnity);
        atoms.End(box);
        atoms.End(edts);
    }

    size_t mdia = atoms.Begin(FourCC("mdia"));
    v1 = NeedsVersion1(track.table->Duration()) || NeedsVersion1(m_modified);
    box = atoms.BeginFull(FourCC("mdhd"), v1 ? 1 : 0, 0);
    WriteTimes(atoms, v1);
    atoms.U32(static_cast<uint32_t>(track.timeScale));
    WriteTime(atoms, v1, track.table->Duration());
    atoms.U16(kUndeterminedLanguage);
    atoms.U16(0);
    atoms.End(box);

    box = atoms.BeginFull(FourCC("hdlr"), 0, 0);
    atoms.U32(0);
    atoms.U32(track.mediaType);
    atoms.Zeros(12);
    const char* name = video ? "VideoHandler" : "SoundHandler";
    atoms.Bytes(name, 13);
    atoms.End(box);

    size_t minf = atoms.Begin(FourCC("minf"));
    if (video) {
        box = atoms.BeginFull(FourCC("vmhd"), 0, 1);
        atoms.Zeros(8);
    } else {
        box = atoms.BeginFull(FourCC("smhd"), 0, 0);
        atoms.Zeros(4);
    }
    atoms.End(box);
    size_t dinf = atoms.Begin(FourCC("dinf"));
    size_t dref = atoms.BeginFull(FourCC("dref"), 0, 0);
    atoms.U32(1);
    box = atoms.BeginFull(FourCC("url "), 0, 1);  // the media data is in this file
    atoms.End(box);
    atoms.End(dref);
    atoms.End(dinf);

    size_t stbl = atoms.Begin(FourCC("stbl"));
    box = atoms.BeginFull(FourCC("stsd"), 0, 0);
    atoms.U32(1);
    if (m_quickTime)
        track.sampleEntry->WriteMovieSampleEntry(atoms);
    else
        track.sampleEntry->WriteSampleEntry(atoms);
    atoms.End(box);
    track.table->Write(atoms, largeOffsets, shift);
    atoms.End(stbl);
    atoms.End(minf);
    atoms.End(mdia);
    atoms.End(trak);
    return !atoms.Failed();
}
