// The client layer's services as the module calls them through its binding: start-up,
// the component registry, handles, file specifications and aliases, and the exporter's
// answers to calls it cannot carry out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/support/ClientExportSession.h"

namespace {

// Dereferences without a check, so the tests here need the client library to be present;
// ClientStartup asserts that it is.
const CQuickTimeLibrary& Qt()
{
    return *CQuickTimeLibrary::Get();
}

// Puts the length in one byte ahead of the text, with no terminator: "abc" becomes 3, 'a', 'b',
// 'c'. The text must not exceed 255 bytes, as a longer length would be cut to its low byte (300
// would read as 44).
std::vector<unsigned char> Pascal(const std::string& text)
{
    std::vector<unsigned char> pascal(text.size() + 1);
    pascal[0] = static_cast<unsigned char>(text.size());
    std::memcpy(pascal.data() + 1, text.data(), text.size());
    return pascal;
}

// Walks the registry by passing each match back in as the place to go on from, starting from null
// and stopping when null comes back. The description is a copy because the call takes a non-const
// pointer.
int CountMatches(ComponentDescription looking)
{
    int count = 0;
    for (Component c = Qt().FindNextComponent(nullptr, &looking); c != nullptr; c = Qt().FindNextComponent(c, &looking))
        ++count;
    return count;
}

}  // namespace

TEST(ClientStartup, ComponentsExistOnlyWhileTheMediaLayerIsStarted)
{
    ASSERT_NE(CQuickTimeLibrary::Get(), nullptr);
    // All fields zero places no restriction, so a null answer means that no component at all can
    // be found.
    ComponentDescription any = {0, 0, 0, 0, 0};
    EXPECT_EQ(Qt().FindNextComponent(nullptr, &any), nullptr);
    EXPECT_EQ(Qt().OpenDefaultComponent(MovieExportType, kMovieExport3gppSubType), nullptr);

    // Starts nest: the media layer stays up until its last start has been ended.
    ASSERT_EQ(Qt().InitializeQTML(0), noErr);
    // A second start on top of the first: after one TerminateQTML the components are still found,
    // after the second they are gone.
    ASSERT_EQ(Qt().InitializeQTML(0), noErr);
    EXPECT_EQ(Qt().EnterMovies(), noErr);
    Qt().TerminateQTML();
    EXPECT_NE(Qt().FindNextComponent(nullptr, &any), nullptr);
    Qt().ExitMovies();
    Qt().TerminateQTML();
    EXPECT_EQ(Qt().FindNextComponent(nullptr, &any), nullptr);
    // An end without a start leaves the count at zero rather than below it.
    Qt().TerminateQTML();
    // Had the extra end taken the count to -1, this start would only bring it back to 0 and the
    // search below would find nothing.
    ASSERT_EQ(Qt().InitializeQTML(0), noErr);
    EXPECT_NE(Qt().FindNextComponent(nullptr, &any), nullptr);
    Qt().TerminateQTML();
}

TEST(ComponentRegistry, FindsByTypeSubtypeAndFlagsUnderTheMask)
{
    // Not used by name, but it has to stay alive: the test makes no start of its own, and without
    // a started media layer the searches would find nothing.
    CClientExportSession session;
    const struct {
        // The fields are type, subtype, manufacturer, flags and flag mask. A zero in the first
        // three matches anything, and flags are compared only in the bits the mask sets. The three
        // components are one exporter and two standard compression components, which is why the
        // empty description finds 3 and the 0x4000 flag finds none.
        ComponentDescription looking;
        int matches;
    } cases[] = {
        {{0, 0, 0, 0, 0}, 3},
        {{MovieExportType, kMovieExport3gppSubType, 0, canMovieExportFromProcedures, canMovieExportFromProcedures}, 1},
        {{MovieExportType, 0, 0, 0, 0}, 1},
        {{MovieExportType, kMovieExport3gppSubType, 0, 0x4000, 0x4000}, 0},
        {{MovieExportType, FourCC("mpg4"), 0, 0, 0}, 0},
        {{StandardCompressionType, 0, 0, 0, 0}, 2},
        {{StandardCompressionType, StandardCompressionSubTypeSound, 0, 0, 0}, 1},
        {{0, 0, FourCC("appl"), 0, 0}, 0},
        {{0, 0, 0, canMovieExportFromProcedures, canMovieExportFromProcedures}, 1},
    };
    for (size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i)
        EXPECT_EQ(CountMatches(cases[i].looking), cases[i].matches) << "case " << i;
    EXPECT_EQ(Qt().FindNextComponent(nullptr, nullptr), nullptr);
    EXPECT_EQ(Qt().OpenComponent(nullptr), nullptr);
}

TEST(ComponentRegistry, ClosedInstancesAnswerBadInstanceWithoutBeingTouched)
{
    CClientExportSession session;
    ComponentInstance exporter = Qt().OpenDefaultComponent(MovieExportType, kMovieExport3gppSubType);
    ASSERT_NE(exporter, nullptr);
    EXPECT_EQ(Qt().CloseComponent(exporter), noErr);
    // The second close must report an error, since the instance has already gone.
    EXPECT_NE(Qt().CloseComponent(exporter), noErr);
    // The module disposes its procedures after it has closed the exporter.
    EXPECT_EQ(Qt().MovieExportDisposeGetDataAndPropertiesProcs(exporter, &CTestSource::PropertyProc,
                                                               &CTestSource::DataProc, nullptr),
              badComponentInstance);
    // Starts null so that the check after the failed call can show that no container was handed
    // out.
    QTAtomContainer settings = nullptr;
    EXPECT_EQ(Qt().MovieExportGetSettingsAsAtomContainer(exporter, &settings), badComponentInstance);
    EXPECT_EQ(settings, nullptr);
    // A standard compression component is no exporter.
    ComponentInstance image = Qt().OpenDefaultComponent(StandardCompressionType, StandardCompressionSubType);
    // The instance is open and valid, so the answer differs from the closed one above: the
    // component is known but does not support the call.
    EXPECT_EQ(Qt().MovieExportGetSettingsAsAtomContainer(image, &settings), badComponentSelector);
    Qt().CloseComponent(image);
}

TEST(Handles, KnowTheirSizeAndStartZeroedWhenAskedTo)
{
    CClientExportSession session;
    Handle plain = Qt().NewHandle(100);
    Handle clear = Qt().NewHandleClear(86);
    Handle empty = Qt().NewHandle(0);
    ASSERT_NE(plain, nullptr);
    ASSERT_NE(clear, nullptr);
    ASSERT_NE(empty, nullptr);
    // An empty handle still points to a block, which tells a size of 0 apart from a failed
    // allocation.
    EXPECT_NE(*empty, nullptr);
    EXPECT_EQ(Qt().GetHandleSize(plain), 100);
    EXPECT_EQ(Qt().GetHandleSize(clear), 86);
    EXPECT_EQ(Qt().GetHandleSize(empty), 0);
    const std::vector<char> zeros(86, 0);
    // Locked while its contents are read through the raw pointer, since the handle model lets an
    // unlocked block move.
    Qt().HLock(clear);
    EXPECT_EQ(std::memcmp(*clear, zeros.data(), zeros.size()), 0);
    Qt().HUnlock(clear);
    EXPECT_EQ(Qt().NewHandle(-1), nullptr);
    EXPECT_EQ(Qt().GetHandleSize(nullptr), 0);
    Qt().DisposeHandle(plain);
    Qt().DisposeHandle(clear);
    Qt().DisposeHandle(empty);
    // Disposing a null handle is accepted silently, whereas QTDisposeAtomContainer has an error
    // result and reports nilHandleErr.
    Qt().DisposeHandle(nullptr);
    EXPECT_EQ(Qt().QTDisposeAtomContainer(nullptr), nilHandleErr);
}

TEST(FileAliases, HoldTheFullPathAndAMinimalAliasResolvesToIt)
{
    CClientExportSession session;
    const std::string path = OutputPath("alias.3gp");
    std::vector<unsigned char> pascal = Pascal(path);
    FSSpec spec;
    ASSERT_EQ(Qt().FSMakeFSSpec(0, 0, pascal.data(), &spec), noErr);
    // Volume and directory stay 0 because the name field holds the whole path, length byte
    // included.
    EXPECT_EQ(static_cast<int16_t>(spec.vRefNum), 0);
    EXPECT_EQ(static_cast<int32_t>(spec.parID), 0);
    EXPECT_EQ(std::memcmp(spec.name, pascal.data(), pascal.size()), 0);

    // The module hands in a 4-byte handle of its own; the alias is made in it.
    Handle alias = Qt().NewHandle(4);
    // Remembers the handle's value. The alias is longer than the path and cannot fit in 4 bytes,
    // so the block has to grow while the handle itself stays the same.
    Handle given = alias;
    ASSERT_EQ(Qt().QTNewAlias(&spec, reinterpret_cast<AliasHandle*>(&alias), 1), noErr);
    EXPECT_EQ(alias, given);
    EXPECT_GT(Qt().GetHandleSize(alias), static_cast<int32_t>(path.size()));
    // Exporting to the alias writes the path it was made from.
    CTestVideoSource video(16, 16, 90000, CTestVideoSource::Regular(1, 90000, 30), 1);
    ASSERT_EQ(session.Add(video), noErr);
    // Removes any file left by an earlier run, so that the one opened below can only come from
    // this export.
    std::remove(path.c_str());
    EXPECT_EQ(Qt().MovieExportFromProceduresToDataRef(session.exporter, alias, rAliasType), noErr);
    FILE* written = std::fopen(path.c_str(), "rb");
    EXPECT_NE(written, nullptr);
    if (written != nullptr)
        std::fclose(written);
    std::remove(path.c_str());
    Qt().DisposeHandle(alias);

    // With a null handle going in, QTNewAlias creates one, and the caller has to dispose of it.
    Handle fresh = nullptr;
    ASSERT_EQ(Qt().QTNewAlias(&spec, reinterpret_cast<AliasHandle*>(&fresh), 1), noErr);
    EXPECT_NE(fresh, nullptr);
    Qt().DisposeHandle(fresh);

    // A length byte of 0 is an empty name, which is refused, as is a null place for the result.
    const unsigned char noName[] = {0};
    EXPECT_NE(Qt().FSMakeFSSpec(0, 0, noName, &spec), noErr);
    EXPECT_NE(Qt().FSMakeFSSpec(0, 0, pascal.data(), nullptr), noErr);
}

TEST(Exporter, RefusesWhatItCannotExport)
{
    CClientExportSession session;
    // A valid handle whose 64 zero bytes are not an alias. It is refused as rAliasType for its
    // contents, then under another data reference type.
    Handle notAnAlias = Qt().NewHandleClear(64);
    EXPECT_EQ(Qt().MovieExportFromProceduresToDataRef(session.exporter, notAnAlias, rAliasType), paramErr);
    EXPECT_EQ(Qt().MovieExportFromProceduresToDataRef(session.exporter, notAnAlias, FourCC("url ")), paramErr);
    Qt().DisposeHandle(notAnAlias);

    int32_t id = 0;
    // Each of these three calls has one unusable argument: a media type that is neither video nor
    // sound, a time scale of 0, and a missing data procedure.
    EXPECT_EQ(Qt().MovieExportAddDataSource(session.exporter, FourCC("text"), 600, &id, &CTestSource::PropertyProc,
                                            &CTestSource::DataProc, nullptr),
              paramErr);
    EXPECT_EQ(Qt().MovieExportAddDataSource(session.exporter, VideoMediaType, 0, &id, &CTestSource::PropertyProc,
                                            &CTestSource::DataProc, nullptr),
              paramErr);
    EXPECT_EQ(Qt().MovieExportAddDataSource(session.exporter, VideoMediaType, 600, &id, &CTestSource::PropertyProc,
                                            nullptr, nullptr),
              paramErr);
    // Without data sources there is nothing to export.
    EXPECT_EQ(session.ExportTo(OutputPath("nothing.3gp")), paramErr);
}

TEST(Exporter, DisposedProceduresNoLongerFeedAnExport)
{
    CClientExportSession session;
    CTestVideoSource video(16, 16, 90000, CTestVideoSource::Regular(2, 90000, 30), 2);
    CTestSoundSource sound(8000, 1, 16, k16BitLittleEndianFormat, CTestSoundSource::Regular(2, 800), 3);
    ASSERT_EQ(session.Add(video), noErr);
    ASSERT_EQ(session.Add(sound), noErr);
    // The procedures are the ones the sound source uses too, so the last argument, &video, is what
    // singles out the source to drop. The export then succeeds with sound alone, and the video
    // source is never called.
    EXPECT_EQ(Qt().MovieExportDisposeGetDataAndPropertiesProcs(session.exporter, &CTestSource::PropertyProc,
                                                               &CTestSource::DataProc, &video),
              noErr);
    const std::string path = OutputPath("disposed.3gp");
    EXPECT_EQ(session.ExportTo(path), noErr);
    EXPECT_EQ(video.Calls(), 0);
    EXPECT_EQ(sound.Calls(), 3);
    std::remove(path.c_str());
}
