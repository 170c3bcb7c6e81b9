#include "tools/qt3gp-export/SubtitleTrackAdder.h"

#include <algorithm>
#include <vector>

#include "tagging/AtomBytes.h"
#include "tagging/MoovTree.h"
#include "tagging/RevertibleFile.h"

namespace {

constexpr uint32_t kFtyp = FourCC('f', 't', 'y', 'p');
constexpr uint32_t kMoov = FourCC('m', 'o', 'o', 'v');
constexpr uint32_t kMdat = FourCC('m', 'd', 'a', 't');
constexpr uint32_t kMoof = FourCC('m', 'o', 'o', 'f');
constexpr uint32_t kFree = FourCC('f', 'r', 'e', 'e');
constexpr uint32_t kSkip = FourCC('s', 'k', 'i', 'p');
constexpr uint32_t kMvhd = FourCC('m', 'v', 'h', 'd');
constexpr uint32_t kTrak = FourCC('t', 'r', 'a', 'k');
constexpr uint32_t kTkhd = FourCC('t', 'k', 'h', 'd');
// More than any movie box of ours: a larger one is no file we made or can trust.
constexpr uint32_t kMaxMoovSize = 1u << 28;

struct TopBox {
    uint32_t type;
    int64_t offset;
    int64_t size;
};

bool IsRoom(uint32_t type)
{
    return type == kFree || type == kSkip;
}

// Every top-level box, with compact, 64-bit and to-the-end sizes.
bool ReadTopBoxes(CRevertibleFile& file, std::vector<TopBox>& boxes)
{
    for (int64_t at = 0; at < file.Length();) {
        uint8_t header[16];
        const int64_t left = file.Length() - at;
        if (left < 8 || !file.ReadAt(at, header, 8))
            return false;
        int64_t size = ReadBig32(header);
        int64_t headerSize = 8;
        if (size == 1) {
            if (left < 16 || !file.ReadAt(at + 8, header + 8, 8) || ReadBig64(header + 8) > INT64_MAX)
                return false;
            size = static_cast<int64_t>(ReadBig64(header + 8));
            headerSize = 16;
        } else if (size == 0) {
            size = left;
        }
        if (size < headerSize || size > left)
            return false;
        boxes.push_back({ReadBig32(header + 4), at, size});
        at += size;
    }
    return true;
}

void AppendBig32(std::vector<uint8_t>& out, uint32_t value)
{
    out.resize(out.size() + 4);
    WriteBig32(out.data() + out.size() - 4, value);
}

// The brands of a file that holds timed text, which came with 3GPP's release 6 (and,
// in 3GPP2, with the release that took in release 6's tracks): no older 3GPP release,
// '3g2b' where a 3GPP2 file said '3g2a'.
std::vector<uint8_t> TextFileType(const std::vector<uint8_t>& fileType)
{
    const auto adjust = [](uint32_t brand) {
        if (brand == FourCC('3', 'g', 'p', '4') || brand == FourCC('3', 'g', 'p', '5'))
            return FourCC('3', 'g', 'p', '6');
        return brand == FourCC('3', 'g', '2', 'a') ? FourCC('3', 'g', '2', 'b') : brand;
    };
    std::vector<uint8_t> out(8);
    AppendBig32(out, adjust(ReadBig32(fileType.data() + 8)));
    AppendBig32(out, ReadBig32(fileType.data() + 12));
    std::vector<uint32_t> kept;
    for (size_t at = 16; at + 4 <= fileType.size(); at += 4) {
        const uint32_t brand = adjust(ReadBig32(fileType.data() + at));
        if (std::find(kept.begin(), kept.end(), brand) == kept.end())
            kept.push_back(brand);
    }
    for (uint32_t brand : kept)
        AppendBig32(out, brand);
    WriteBig32(out.data(), static_cast<uint32_t>(out.size()));
    WriteBig32(out.data() + 4, kFtyp);
    return out;
}

std::vector<uint8_t> FreeBox(int64_t size)
{
    std::vector<uint8_t> out(static_cast<size_t>(size));
    WriteBig32(out.data(), static_cast<uint32_t>(size));
    WriteBig32(out.data() + 4, kFree);
    return out;
}

// What the movie box says of the movie, and where a new track goes: after the last.
struct MovieFacts {
    uint32_t mvhdAt = 0;
    bool version1 = false;
    uint32_t timeScale = 0;
    uint64_t created = 0;
    uint64_t modified = 0;
    uint64_t duration = 0;
    uint32_t nextTrackId = 0;
    uint32_t insertAt = 0;
};

bool ReadMovieFacts(const std::vector<uint8_t>& moov, MovieFacts& facts)
{
    const uint8_t* bytes = moov.data();
    bool found = false;
    for (uint32_t at = 8; at + 8 <= moov.size();) {
        const uint32_t size = ReadBig32(bytes + at);
        const uint32_t type = ReadBig32(bytes + at + 4);
        if (type == kMvhd && size >= 108 + (bytes[at + 8] == 1 ? 12u : 0u)) {
            const uint8_t* body = bytes + at + 12;
            facts.mvhdAt = at;
            facts.version1 = bytes[at + 8] == 1;
            facts.created = facts.version1 ? ReadBig64(body) : ReadBig32(body);
            facts.modified = facts.version1 ? ReadBig64(body + 8) : ReadBig32(body + 4);
            facts.timeScale = ReadBig32(body + (facts.version1 ? 16 : 8));
            facts.duration = facts.version1 ? ReadBig64(body + 20) : ReadBig32(body + 12);
            facts.nextTrackId = std::max(facts.nextTrackId, ReadBig32(bytes + at + size - 4));
            facts.insertAt = at + size;
            found = true;
        } else if (type == kTrak) {
            if (size >= 16 + 28 && ReadBig32(bytes + at + 12) == kTkhd) {
                const uint8_t* tkhd = bytes + at + 8;
                const uint32_t id = ReadBig32(tkhd + (tkhd[8] == 1 ? 28 : 20));
                if (id != UINT32_MAX)
                    facts.nextTrackId = std::max(facts.nextTrackId, id + 1);
            }
            facts.insertAt = at + size;
        }
        at += size;
    }
    if (facts.nextTrackId == 0)
        facts.nextTrackId = 1;
    return found && facts.timeScale != 0 && facts.nextTrackId != UINT32_MAX;
}

}  // namespace

bool CSubtitleTrackAdder::Fail(const char* reason)
{
    m_failure = reason;
    return false;
}

bool CSubtitleTrackAdder::Add(const char* from, const char* to, const CTimedTextTrack& track, uint32_t width,
                              uint32_t height)
{
    CRevertibleFile in;
    if (!in.OpenForReading(from))
        return Fail("cannot read the movie");
    std::vector<TopBox> boxes;
    if (!ReadTopBoxes(in, boxes) || boxes.empty() || boxes.front().type != kFtyp || boxes.front().size < 16 ||
        boxes.front().size > 1024)
        return Fail("the movie's boxes do not hold together");
    // The head: the file type box, room, and a movie box that comes first; then the media.
    const TopBox* moov = nullptr;
    size_t firstMedia = boxes.size();
    for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].type == kMoov) {
            if (moov != nullptr)
                return Fail("the movie has two movie boxes");
            moov = &boxes[i];
        } else if (firstMedia == boxes.size() && boxes[i].type != kFtyp && !IsRoom(boxes[i].type)) {
            firstMedia = i;
        }
    }
    if (moov == nullptr || firstMedia == boxes.size() || moov->size > kMaxMoovSize)
        return Fail("the movie has no movie box and media of a kind this tool knows");
    const bool moovFirst = moov->offset < boxes[firstMedia].offset;
    for (const TopBox& box : boxes) {
        if (box.type == kMoof)
            return Fail("the movie is fragmented");
        if (!moovFirst && box.offset > moov->offset && !IsRoom(box.type))
            return Fail("the movie has boxes after its movie box");
    }
    const int64_t headEnd = boxes[firstMedia].offset;
    const int64_t mediaEnd = moovFirst ? in.Length() : moov->offset;

    std::vector<uint8_t> fileType(static_cast<size_t>(boxes.front().size));
    std::vector<uint8_t> movie(static_cast<size_t>(moov->size));
    if (!in.ReadAt(0, fileType.data(), static_cast<uint32_t>(fileType.size())) ||
        !in.ReadAt(moov->offset, movie.data(), static_cast<uint32_t>(movie.size())))
        return Fail("cannot read the movie");
    MovieFacts facts;
    if (!CMoovTree::IsSound(movie.data(), static_cast<uint32_t>(movie.size())) || !ReadMovieFacts(movie, facts))
        return Fail("the movie box does not hold together");
    const std::vector<uint8_t> newFileType = TextFileType(fileType);

    CTimedTextTrack::Placement placement = {facts.nextTrackId, facts.timeScale, facts.created, facts.modified,
                                            width != 0 ? width : CTimedTextTrack::kDefaultWidth,
                                            height != 0 ? height : CTimedTextTrack::kDefaultHeight, 0, false};
    const uint64_t textBytes = 8 + track.Samples().size();
    placement.largeOffset = static_cast<uint64_t>(in.Length()) + textBytes + movie.size() + 2 * kFrontRoom +
                                track.TrackBox(placement).size() > UINT32_MAX;
    const int64_t newMoovSize = static_cast<int64_t>(movie.size() + track.TrackBox(placement).size());
    // The head keeps its length when what it holds fits with room to spare, or exactly.
    const int64_t used = static_cast<int64_t>(newFileType.size()) + (moovFirst ? newMoovSize : 0);
    int64_t newHeadEnd = headEnd;
    if (used != headEnd && used + 8 > headEnd)
        newHeadEnd = used + (moovFirst ? kFrontRoom : 8);
    if (newHeadEnd != headEnd &&
        !CMoovTree::ShiftChunkOffsets(movie.data(), static_cast<uint32_t>(movie.size()), static_cast<uint64_t>(headEnd),
                                      newHeadEnd - headEnd))
        return Fail("the media cannot move past the reach of its chunk offsets");
    placement.chunkOffset = static_cast<uint64_t>(newHeadEnd + (mediaEnd - headEnd) + 8);

    const uint64_t duration = std::max(facts.duration, track.MovieDuration(facts.timeScale));
    if (!facts.version1 && duration > UINT32_MAX)
        return Fail("the subtitles run longer than the movie box can say");
    uint8_t* mvhd = movie.data() + facts.mvhdAt;
    if (facts.version1) {
        WriteBig32(mvhd + 32, static_cast<uint32_t>(duration >> 32));
        WriteBig32(mvhd + 36, static_cast<uint32_t>(duration));
    } else {
        WriteBig32(mvhd + 24, static_cast<uint32_t>(duration));
    }
    WriteBig32(mvhd + ReadBig32(mvhd) - 4, facts.nextTrackId + 1);
    const std::vector<uint8_t> trak = track.TrackBox(placement);
    movie.insert(movie.begin() + facts.insertAt, trak.begin(), trak.end());
    WriteBig32(movie.data(), static_cast<uint32_t>(movie.size()));

    std::vector<uint8_t> text(8);
    WriteBig32(text.data(), static_cast<uint32_t>(textBytes));
    WriteBig32(text.data() + 4, kMdat);
    text.insert(text.end(), track.Samples().begin(), track.Samples().end());
    const std::vector<uint8_t> room = newHeadEnd > used ? FreeBox(newHeadEnd - used) : std::vector<uint8_t>();

    CRevertibleFile out;
    const auto append = [&out](const std::vector<uint8_t>& bytes) {
        return bytes.empty() || out.Append(bytes.data(), static_cast<uint32_t>(bytes.size()));
    };
    const bool written = out.Create(to) && append(newFileType) && (!moovFirst || append(movie)) && append(room) &&
                         out.AppendFrom(in, headEnd, mediaEnd - headEnd) && append(text) &&
                         (moovFirst || append(movie)) && out.Flush();
    return written || Fail("cannot write the movie with its subtitles");
}
