#include "tagging/TagCatalogue.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "tagging/AtomBytes.h"
#include "utils/SyncLock.h"

namespace {

// One row of the catalogue; null texts and zero codes are columns the row leaves empty.
struct TagRow {
    const char* tagId;
    const char* displayName;
    const char* id3Frame;
    const char* windowsMedia;
    // Kept apart from the item type because the two can differ: "TRK" is '\xA9trk' as user data
    // but 'trkn' as an item.
    uint32_t userDataType;
    uint32_t mp4ItemType;
};

// SetCode skips a column holding this value, and Mp4ItemType returns the same zero for a tag
// without an item type.
constexpr uint32_t kNone = 0;

// In the order the rows are entered. "COM" and "TCO" come twice; their second rows add a
// Windows Media attribute and codes that map back to the same tag id, and lookups by
// tag id find the first. The MP4 items are those players show under the tag's name: the
// artist in '©ART', the album artist in 'aART', the composer in '©wrt', the copyright in
// 'cprt' and the writer in the freeform item of the lyricist (CFreeformItem).
const TagRow kRows[] = {
    {"TP1", "Artist", "TPE1", "Author", FourCC('\xA9', 'a', 'u', 't'), FourCC('\xA9', 'A', 'R', 'T')},
    {"TCR", "Copyright", "TCOP", "Copyright", FourCC('\xA9', 'c', 'p', 'y'), FourCC('c', 'p', 'r', 't')},
    {"WCP", "Copyright URL", "WCOP", "CopyrightURL", kNone, kNone},
    {"COM", "Comments", "COMM", "Description", FourCC('\xA9', 'c', 'm', 't'), FourCC('\xA9', 'c', 'm', 't')},
    {"TT2", "Title", "TIT2", "Title", FourCC('\xA9', 'n', 'a', 'm'), FourCC('\xA9', 'n', 'a', 'm')},
    {"TP2", "Album Artist", "TPE2", "WM/AlbumArtist", FourCC('\xA9', 'A', 'R', 'T'), FourCC('a', 'A', 'R', 'T')},
    {"TAL", "Album Title", "TALB", "WM/AlbumTitle", FourCC('\xA9', 'a', 'l', 'b'), FourCC('\xA9', 'a', 'l', 'b')},
    {"WAF", "Audio File URL", "WOAF", "WM/AudioFileURL", FourCC('\xA9', 'u', 'r', 'l'), FourCC('\xA9', 'u', 'r', 'l')},
    {"WAS", "Audio Source URL", "WOAS", "WM/AudioSourceURL", kNone, kNone},
    {"WAR", "Arist URL", "WOAR", "WM/AuthorURL", kNone, kNone},
    {"COM", nullptr, nullptr, "WM/Comments", FourCC('\xA9', 'd', 'e', 's'), FourCC('\xA9', 'd', 'e', 's')},
    {"TCM", "Composer", "TCOM", "WM/Composer", FourCC('\xA9', 'c', 'o', 'm'), FourCC('\xA9', 'w', 'r', 't')},
    {"TP3", "Conductor", "TPE3", "WM/Conductor", kNone, kNone},
    {"TT1", "Content Group", "TIT1", "WM/ContentGroupDescription", kNone, kNone},
    {"TCO", "Genre", "TCON", "WM/Genre", FourCC('\xA9', 'g', 'e', 'n'), FourCC('\xA9', 'g', 'e', 'n')},
    {"TCO", nullptr, nullptr, "WM/GenreID", FourCC('g', 'e', 'n', 'r'), FourCC('g', 'e', 'n', 'r')},
    {"TLA", "Language", "TLAN", "WM/Language", kNone, kNone},
    {"TOT", "Original Album", "TOAL", "WM/OriginalAlbumTitle", FourCC('\xA9', 's', 'r', 'c'), FourCC('\xA9', 's', 'r', 'c')},
    {"TOA", "Original Artist", "TOPE", "WM/OriginalArtist", FourCC('\xA9', 'o', 'p', 'e'), FourCC('\xA9', 'o', 'p', 'e')},
    {"TOF", "Original File", "TOFN", "WM/OriginalFilename", kNone, kNone},
    {"TOL", "Original Lyricist", "TOLY", "WM/OriginalLyricist", kNone, kNone},
    {"TOR", "Original Release Year", "TORY", "WM/OriginalReleaseYear", kNone, kNone},
    {"TPA", "Part of Set", "TPOS", "WM/PartOfSet", kNone, kNone},
    {"TPB", "Publisher", "TPUB", "WM/Publisher", kNone, kNone},
    {"TRN", "Radio Station", "TRSN", "WM/RadioStationName", kNone, kNone},
    {"TRO", "Radio Station Owner", "TRSO", "WM/RadioStationOwner", kNone, kNone},
    {"TT3", "Sub Title", "TIT3", "WM/SubTitle", kNone, kNone},
    {"TRK", "Track Number", "TRCK", "WM/TrackNumber", FourCC('\xA9', 't', 'r', 'k'), FourCC('t', 'r', 'k', 'n')},
    {"TXT", "Writer", "TEXT", "WM/Writer", FourCC('\xA9', 'w', 'r', 't'), FourCC('-', '-', '-', '-')},
    {"TYE", "Year", "TYER", "WM/Year", FourCC('\xA9', 'd', 'a', 'y'), FourCC('\xA9', 'd', 'a', 'y')},
};

// Numbers 0 to 125 are the ID3v1 genres and their extensions, keyed by their number.
const char* const kNumberedGenres[] = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip",
    "Gospel", "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop",
    "Instrumental Rock", "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk",
    "Eurodance", "Dream", "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk",
    "Jungle", "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi",
    "Tribal", "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk",
    "Folk-Rock", "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass",
    "Avantgarde", "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock",
    "Big Band", "Chorus", "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera",
    "Chamber Music", "Sonata", "Symphony", "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club",
    "Tango", "Samba", "Folklore", "Ballad", "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock",
    "Drum Solo", "Acapella", "Euro-House", "Dance Hall",
};
// Build loops over a literal 126 and uses the position as the genre number, so a missing or extra
// name must stop the compilation. Inserting a name in the middle would also renumber those after
// it: "Rock" must stay at index 17.
static_assert(sizeof kNumberedGenres / sizeof kNumberedGenres[0] == 126, "genres 0 to 125");

// The registration is one pointer; the lock also spans taking a reference in
// AcquireRegistered, so a catalogue cannot be withdrawn and freed in between.
CSyncLock& RegistrationLock()
{
    // A local static is constructed on first use, and C++ makes that construction thread-safe, so
    // the lock is ready however early the first caller comes.
    static CSyncLock lock;
    return lock;
}

// Holds no reference of its own. It stays valid because the owner's reference lasts until
// ReleaseOwner has cleared it.
CTagCatalogue* registered = nullptr;

bool SetText(CNameValueList& list, const char* key, const char* tagId)
{
    // An empty column counts as success, so false means only that the list refused the entry.
    return key == nullptr || list.Set(key, tagId);
}

bool SetCode(CNameValueList& list, uint32_t code, const char* tagId)
{
    return code == kNone || list.SetByCode(code, tagId);
}

}  // namespace

CTagCatalogue* CTagCatalogue::Create()
{
    CTagCatalogue* catalogue = new (std::nothrow) CTagCatalogue;
    if (catalogue == nullptr)
        return nullptr;
    if (!catalogue->Build()) {
        // Drops the count from 1 to 0, which deletes the object with whatever lists were filled.
        // Nobody else can hold it, as it has not been registered yet.
        catalogue->Release();
        return nullptr;
    }
    // Registering comes after Build, so other threads cannot obtain a half-filled catalogue. When
    // another is already registered, the new one is still returned and works, but
    // AcquireRegistered does not hand it out.
    CSyncGuard guard(RegistrationLock());
    if (registered == nullptr)
        registered = catalogue;
    return catalogue;
}

CTagCatalogue* CTagCatalogue::AcquireRegistered()
{
    CSyncGuard guard(RegistrationLock());
    // The caller's reference is counted before the lock is let go, for example from 1 to 2, and
    // the caller must give it back with Release.
    if (registered != nullptr)
        registered->AddRef();
    return registered;
}

void CTagCatalogue::AddRef()
{
    // Relaxed order is enough because the object is already kept alive, by a reference the caller
    // holds or by the registration lock.
    m_references.fetch_add(1, std::memory_order_relaxed);
}

void CTagCatalogue::Release()
{
    // fetch_sub returns the count before the subtraction, so 1 means this was the last reference.
    // The acquire-release order makes other threads' earlier use of the object finish before the
    // delete.
    if (m_references.fetch_sub(1, std::memory_order_acq_rel) == 1)
        delete this;
}

void CTagCatalogue::ReleaseOwner()
{
    {
        // The comparison matters when two catalogues exist: letting go of an unregistered one must
        // leave the other's registration in place. The inner scope ends before Release, so a
        // deletion does not run while the lock is held.
        CSyncGuard guard(RegistrationLock());
        if (registered == this)
            registered = nullptr;
    }
    Release();
}

bool CTagCatalogue::Build()
{
    for (const TagRow& row : kRows) {
        // Keys point from the foreign name to the tag id, for example "TIT2" to "TT2". Several
        // keys may therefore share a tag id, as "Description" and "WM/Comments" both lead to
        // "COM".
        if (!SetText(m_id3Frames, row.id3Frame, row.tagId) || !SetText(m_windowsMedia, row.windowsMedia, row.tagId) ||
            !SetCode(m_userDataTypes, row.userDataType, row.tagId) ||
            !SetCode(m_mp4ItemTypes, row.mp4ItemType, row.tagId) ||
            !SetText(m_displayNames, row.displayName, row.tagId))
            return false;
    }
    // Room for three digits and the terminator; the largest number is "125".
    char number[4];
    for (int genre = 0; genre < 126; ++genre) {
        std::snprintf(number, sizeof number, "%d", genre);
        if (!m_genres.Set(number, kNumberedGenres[genre]))
            return false;
    }
    return m_genres.Set("RX", "Remix") && m_genres.Set("CR", "Cover");
}

uint32_t CTagCatalogue::Mp4ItemType(const char* tagId) const
{
    if (tagId == nullptr)
        return 0;
    // The list is keyed by code, so finding a code from a tag id means scanning the values. The
    // first match wins, which makes row order significant: "COM" gives '\xA9cmt' and not
    // '\xA9des', "TCO" gives '\xA9gen' and not 'genr'. An id such as "WCP", whose row has no item
    // type, was never entered and falls through to 0.
    for (int i = 0; i < m_mp4ItemTypes.Count(); ++i) {
        const CNameValue* pair = m_mp4ItemTypes.At(i);
        if (std::strcmp(pair->Value(), tagId) == 0)
            return pair->NameAsCode();
    }
    return 0;
}
