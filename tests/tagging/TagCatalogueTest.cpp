#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tagging/AtomBytes.h"
#include "tagging/TagCatalogue.h"

namespace {

// One expected row. The tag id is the value in the lists and the other columns are the keys. A
// null column means the row adds no entry to that column's list. Tag ids may repeat: COM and TCO
// have two rows each, and the second of each has no display name or ID3 frame.
struct ExpectedRow {
    const char* tagId;
    const char* displayName;
    const char* id3Frame;
    const char* windowsMedia;
    // The two code columns differ in one row, TRK: "\xA9" "trk" here and "trkn" for the item. The
    // literals are split after "\xA9" because a hex escape takes in each hex digit that follows,
    // so the 'a' of "aut" would become part of it.
    const char* userDataType;
    const char* mp4ItemType;
};

// The rows in the order they are entered; "\xA9" is the copyright byte of the codes.
const ExpectedRow kRows[] = {
    {"TP1", "Artist", "TPE1", "Author", "\xA9" "aut", "\xA9" "ART"},
    {"TCR", "Copyright", "TCOP", "Copyright", "\xA9" "cpy", "cprt"},
    {"WCP", "Copyright URL", "WCOP", "CopyrightURL", nullptr, nullptr},
    {"COM", "Comments", "COMM", "Description", "\xA9" "cmt", "\xA9" "cmt"},
    {"TT2", "Title", "TIT2", "Title", "\xA9" "nam", "\xA9" "nam"},
    {"TP2", "Album Artist", "TPE2", "WM/AlbumArtist", "\xA9" "ART", "aART"},
    {"TAL", "Album Title", "TALB", "WM/AlbumTitle", "\xA9" "alb", "\xA9" "alb"},
    {"WAF", "Audio File URL", "WOAF", "WM/AudioFileURL", "\xA9" "url", "\xA9" "url"},
    {"WAS", "Audio Source URL", "WOAS", "WM/AudioSourceURL", nullptr, nullptr},
    {"WAR", "Arist URL", "WOAR", "WM/AuthorURL", nullptr, nullptr},
    {"COM", nullptr, nullptr, "WM/Comments", "\xA9" "des", "\xA9" "des"},
    {"TCM", "Composer", "TCOM", "WM/Composer", "\xA9" "com", "\xA9" "wrt"},
    {"TP3", "Conductor", "TPE3", "WM/Conductor", nullptr, nullptr},
    {"TT1", "Content Group", "TIT1", "WM/ContentGroupDescription", nullptr, nullptr},
    {"TCO", "Genre", "TCON", "WM/Genre", "\xA9" "gen", "\xA9" "gen"},
    {"TCO", nullptr, nullptr, "WM/GenreID", "genr", "genr"},
    {"TLA", "Language", "TLAN", "WM/Language", nullptr, nullptr},
    {"TOT", "Original Album", "TOAL", "WM/OriginalAlbumTitle", "\xA9" "src", "\xA9" "src"},
    {"TOA", "Original Artist", "TOPE", "WM/OriginalArtist", "\xA9" "ope", "\xA9" "ope"},
    {"TOF", "Original File", "TOFN", "WM/OriginalFilename", nullptr, nullptr},
    {"TOL", "Original Lyricist", "TOLY", "WM/OriginalLyricist", nullptr, nullptr},
    {"TOR", "Original Release Year", "TORY", "WM/OriginalReleaseYear", nullptr, nullptr},
    {"TPA", "Part of Set", "TPOS", "WM/PartOfSet", nullptr, nullptr},
    {"TPB", "Publisher", "TPUB", "WM/Publisher", nullptr, nullptr},
    {"TRN", "Radio Station", "TRSN", "WM/RadioStationName", nullptr, nullptr},
    {"TRO", "Radio Station Owner", "TRSO", "WM/RadioStationOwner", nullptr, nullptr},
    {"TT3", "Sub Title", "TIT3", "WM/SubTitle", nullptr, nullptr},
    {"TRK", "Track Number", "TRCK", "WM/TrackNumber", "\xA9" "trk", "trkn"},
    {"TXT", "Writer", "TEXT", "WM/Writer", "\xA9" "wrt", "----"},
    {"TYE", "Year", "TYER", "WM/Year", "\xA9" "day", "\xA9" "day"},
};

// Reads exactly four bytes, so the text must have at least four; the terminator plays no part.
uint32_t CodeOf(const char* text)
{
    return FourCC(text[0], text[1], text[2], text[3]);
}

// A catalogue for one test, let go by its owner at the end.
struct OwnedCatalogue {
    OwnedCatalogue() : catalogue(CTagCatalogue::Create()) {}
    ~OwnedCatalogue()
    {
        // A failed ASSERT_NE leaves the test early but still runs this destructor, so a null
        // catalogue has to pass through it.
        if (catalogue != nullptr)
            catalogue->ReleaseOwner();
    }
    CTagCatalogue* catalogue;
};

using Column = const char* ExpectedRow::*;

// A list must hold exactly the rows' present entries of one column, in row order.
void ExpectColumn(const CNameValueList& list, Column column, bool isCode, const char* what)
{
    // Names the list in each failure message, since the same checks run for five lists.
    SCOPED_TRACE(what);
    // Counts list entries, not rows: it moves on only for a present key. In the user-data column
    // WCP is null, so COM, the fourth row, is expected at index 2.
    int index = 0;
    for (const ExpectedRow& row : kRows) {
        const char* key = row.*column;
        if (key == nullptr)
            continue;
        // Stops before At() would be asked for an entry past the end. It leaves only this helper,
        // so the caller's remaining lists are still checked.
        ASSERT_LT(index, list.Count());
        const CNameValue* pair = list.At(index++);
        // Code lists are compared as 32-bit numbers, the others as text.
        if (isCode)
            EXPECT_EQ(pair->NameAsCode(), CodeOf(key)) << "row of " << row.tagId;
        else
            EXPECT_STREQ(pair->Name(), key);
        EXPECT_STREQ(pair->Value(), row.tagId);
    }
    // The index now equals the number of present keys, so a larger Count() means the list holds
    // something the table lacks.
    EXPECT_EQ(index, list.Count()) << "entries beyond the rows";
}

}  // namespace

TEST(TagCatalogue, EveryListHoldsItsColumnInRowOrder)
{
    OwnedCatalogue owned;
    ASSERT_NE(owned.catalogue, nullptr);
    const CTagCatalogue& catalogue = *owned.catalogue;
    // 28 entries are expected here, since the second COM and TCO rows have no display name; the
    // Windows Media list gets all 30.
    ExpectColumn(catalogue.DisplayNames(), &ExpectedRow::displayName, false, "display names");
    ExpectColumn(catalogue.Id3Frames(), &ExpectedRow::id3Frame, false, "ID3v2.3 frames");
    ExpectColumn(catalogue.WindowsMediaAttributes(), &ExpectedRow::windowsMedia, false, "Windows Media");
    ExpectColumn(catalogue.UserDataTypes(), &ExpectedRow::userDataType, true, "user-data types");
    ExpectColumn(catalogue.Mp4ItemTypes(), &ExpectedRow::mp4ItemType, true, "MP4 item types");
}

TEST(TagCatalogue, GenresRunFromZeroToRemixAndCover)
{
    OwnedCatalogue owned;
    const CNameValueList& genres = owned.catalogue->Genres();
    // Fatal on a mismatch, because the reads below go up to index 127.
    ASSERT_EQ(genres.Count(), 128);
    // The first 126 names are the index in decimal, "0" to "125"; the last two entries carry
    // letters instead and are checked below.
    for (int i = 0; i < 126; ++i)
        EXPECT_EQ(genres.At(i)->Name(), std::to_string(i));
    struct {
        int index;
        const char* name;
    } const samples[] = {
        {0, "Blues"},         {14, "R&B"},         {29, "Jazz+Funk"},  {40, "AlternRock"},
        {60, "Top 40"},       {62, "Pop/Funk"},     {67, "Psychadelic"}, {78, "Rock & Roll"},
        {85, "Bebob"},        {93, "Psychedelic Rock"}, {100, "Humour"}, {123, "Acapella"},
        {125, "Dance Hall"},  {126, "Remix"},       {127, "Cover"},
    };
    for (const auto& sample : samples)
        EXPECT_STREQ(genres.At(sample.index)->Value(), sample.name) << "genre " << sample.index;
    EXPECT_STREQ(genres.At(126)->Name(), "RX");
    EXPECT_STREQ(genres.At(127)->Name(), "CR");
    // A set drops duplicates, so two equal genre names would leave fewer than 128.
    std::set<std::string> names;
    for (int i = 0; i < genres.Count(); ++i)
        names.insert(genres.At(i)->Value());
    EXPECT_EQ(names.size(), 128u) << "a genre name repeats";
}

TEST(TagCatalogue, Mp4ItemTypeLookup)
{
    OwnedCatalogue owned;
    const CTagCatalogue& catalogue = *owned.catalogue;
    // Where a tag id has two rows the first one decides: COM gives the "cmt" code and not "des",
    // TCO gives "gen" and not "genr". Zero is the answer for an id without an item code, and also
    // for one in another case, with a trailing space, empty or null.
    struct {
        const char* tagId;
        uint32_t itemType;
    } const cases[] = {
        {"TRK", FourCC('t', 'r', 'k', 'n')},
        {"TT2", FourCC('\xA9', 'n', 'a', 'm')},
        {"COM", FourCC('\xA9', 'c', 'm', 't')},
        {"TCO", FourCC('\xA9', 'g', 'e', 'n')},
        {"TYE", FourCC('\xA9', 'd', 'a', 'y')},
        {"WAR", 0},
        {"WCP", 0},
        {"TP3", 0},
        {"tt2", 0},
        {"TT2 ", 0},
        {"", 0},
        {nullptr, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(catalogue.Mp4ItemType(c.tagId), c.itemType) << (c.tagId ? c.tagId : "null");
}

TEST(TagCatalogue, MapsExactlyTheFourteenIds)
{
    OwnedCatalogue owned;
    // This list serves as the walk over all tag ids because every row has a Windows Media name.
    // Sixteen rows have an item code; the set folds the double COM and TCO into fourteen ids.
    const CNameValueList& ids = owned.catalogue->WindowsMediaAttributes();
    std::set<std::string> mapped;
    for (int i = 0; i < ids.Count(); ++i) {
        if (owned.catalogue->Mp4ItemType(ids.At(i)->Value()) != 0)
            mapped.insert(ids.At(i)->Value());
    }
    std::set<std::string> expected = {"TP1", "TCR", "COM", "TT2", "TP2", "TAL", "WAF",
                                      "TCM", "TCO", "TOT", "TOA", "TRK", "TXT", "TYE"};
    EXPECT_EQ(mapped, expected);
}

TEST(TagCatalogue, FirstCatalogueIsRegisteredUntilItsOwnerLetsGo)
{
    CTagCatalogue* first = CTagCatalogue::Create();
    CTagCatalogue* second = CTagCatalogue::Create();
    CTagCatalogue* registered = CTagCatalogue::AcquireRegistered();
    // The second Create did not displace the first catalogue.
    EXPECT_EQ(registered, first);
    // Gives back only the acquired hold; the owner's is still open and ends separately below.
    registered->Release();

    first->ReleaseOwner();
    EXPECT_EQ(CTagCatalogue::AcquireRegistered(), nullptr) << "the other live catalogue does not take over";

    // With nothing registered, a new catalogue takes the place even though the second one is still
    // alive.
    CTagCatalogue* third = CTagCatalogue::Create();
    registered = CTagCatalogue::AcquireRegistered();
    EXPECT_EQ(registered, third);
    registered->Release();
    second->ReleaseOwner();
    third->ReleaseOwner();
    EXPECT_EQ(CTagCatalogue::AcquireRegistered(), nullptr);
}

// A write holds the catalogue while its owner lets go; the sanitizer builds catch any
// read of freed lists.
TEST(TagCatalogue, AWriteKeepsTheCatalogueAfterItsOwnerLetsGo)
{
    CTagCatalogue* owner = CTagCatalogue::Create();
    CTagCatalogue* inUse = CTagCatalogue::AcquireRegistered();
    ASSERT_EQ(inUse, owner);
    owner->ReleaseOwner();
    // The registration ends with the owner's hold, not with the last user: no new user can get in,
    // while the one already inside keeps reading.
    EXPECT_EQ(CTagCatalogue::AcquireRegistered(), nullptr);
    EXPECT_EQ(inUse->Mp4ItemType("TT2"), FourCC('\xA9', 'n', 'a', 'm'));
    EXPECT_EQ(inUse->Genres().Count(), 128);
    // The last hold on the catalogue, so nothing may read through the pointer after it.
    inUse->Release();
}

TEST(TagCatalogue, RegistrationHoldsUpUnderThreads)
{
    // The threads only count mismatches; the expectation is checked on the main thread after the
    // joins.
    std::atomic<int> wrongLookups{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&wrongLookups] {
            for (int i = 0; i < 200; ++i) {
                CTagCatalogue* own = CTagCatalogue::Create();
                // May be this thread's catalogue, another thread's, or null: if another catalogue
                // was registered when this one was created, and its owner has since let go,
                // nothing is registered.
                if (CTagCatalogue* shared = CTagCatalogue::AcquireRegistered()) {
                    if (shared->Mp4ItemType("TRK") != FourCC('t', 'r', 'k', 'n'))
                        ++wrongLookups;
                    shared->Release();
                }
                own->ReleaseOwner();
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrongLookups, 0);
    // All 800 catalogues have lost their owners by now, so a registration still standing would be
    // a stale one.
    EXPECT_EQ(CTagCatalogue::AcquireRegistered(), nullptr);
}
