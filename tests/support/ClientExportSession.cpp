#include "tests/support/ClientExportSession.h"

#ifdef _WIN32
#include <windows.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "tests/support/ScratchFiles.h"

namespace {

// The session keeps a reference, which cannot be null, so a missing library ends the whole test
// program here instead of failing one test.
const CQuickTimeLibrary& Bound()
{
    const CQuickTimeLibrary* qt = CQuickTimeLibrary::Get();
    if (qt == nullptr) {
        std::fprintf(stderr, "no client library beside the test program\n");
        std::abort();
    }
    return *qt;
}

void Put32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

void Put16(std::vector<uint8_t>& out, uint16_t value)
{
    out.push_back(static_cast<uint8_t>(value >> 8));
    out.push_back(static_cast<uint8_t>(value));
}

// Wraps contents in a 20-byte header: size, type, id 1, a zero, the number of direct children,
// another zero. The size counts the header, so a frame size leaf with 4 bytes of contents says 24.
// Leaves pass 0 children; a parent must pass the number of atoms joined in its contents.
std::vector<uint8_t> Atom(OSType type, uint16_t children, const std::vector<uint8_t>& contents)
{
    std::vector<uint8_t> atom;
    Put32(atom, static_cast<uint32_t>(20 + contents.size()));
    Put32(atom, type);
    Put32(atom, 1);
    Put16(atom, 0);
    Put16(atom, children);
    Put32(atom, 0);
    atom.insert(atom.end(), contents.begin(), contents.end());
    return atom;
}

std::vector<uint8_t> Joined(std::initializer_list<std::vector<uint8_t>> parts)
{
    std::vector<uint8_t> joined;
    for (const auto& part : parts)
        joined.insert(joined.end(), part.begin(), part.end());
    return joined;
}

// The library object is static within each instantiation, so there is one for each function type.
// Callers keep the returned pointer in a static of their own, so the lookup runs once for each
// entry point.
template <class Fn>
Fn TestEntryPoint(const char* name)
{
    static CDynamicLibrary library;
    library.Open(CQuickTimeLibrary::kFileName);
    return reinterpret_cast<Fn>(library.Find(name));
}

}  // namespace

CClientExportSession::CClientExportSession() : qt(Bound())
{
    EXPECT_EQ(qt.InitializeQTML(0), noErr);
    EXPECT_EQ(qt.EnterMovies(), noErr);
    // The manufacturer is left 0 to match any, and the flag is also its own mask, so only the
    // ability to export from procedures is compared.
    ComponentDescription looking = {MovieExportType, kMovieExport3gppSubType, 0, canMovieExportFromProcedures,
                                    canMovieExportFromProcedures};
    Component component = qt.FindNextComponent(nullptr, &looking);
    // These are EXPECTs because ASSERT returns from the function, which a constructor does not
    // allow. The exporter can therefore still be null when the destructor runs.
    EXPECT_NE(component, nullptr);
    exporter = qt.OpenComponent(component);
    EXPECT_NE(exporter, nullptr);
}

// Undoes the constructor in reverse order: the component is closed while QuickTime is still
// running.
CClientExportSession::~CClientExportSession()
{
    if (exporter != nullptr)
        qt.CloseComponent(exporter);
    qt.ExitMovies();
    qt.TerminateQTML();
}

// The source's address goes along as the callbacks' reference value, so the source must stay alive
// and in place until the export is over. The id is handed back whatever the result is.
ComponentResult CClientExportSession::Add(CTestSource& source, int32_t* trackId)
{
    int32_t id = 0;
    ComponentResult result = qt.MovieExportAddDataSource(exporter, source.MediaType(), source.Scale(), &id,
                                                         &CTestSource::PropertyProc, &CTestSource::DataProc, &source);
    if (trackId != nullptr)
        *trackId = id;
    return result;
}

OSErr CClientExportSession::ExportTo(const std::string& path)
{
    unsigned char pascalPath[256];
    pascalPath[0] = static_cast<unsigned char>(path.size());
    std::memcpy(pascalPath + 1, path.data(), path.size());
    FSSpec spec;
    EXPECT_EQ(qt.FSMakeFSSpec(0, 0, pascalPath, &spec), noErr);
    Handle alias = qt.NewHandle(4);
    EXPECT_EQ(qt.QTNewAlias(&spec, reinterpret_cast<AliasHandle*>(&alias), 1), noErr);
    ComponentResult result = qt.MovieExportFromProceduresToDataRef(exporter, alias, rAliasType);
#ifdef _WIN32
    exportError = GetLastError();
#else
    exportError = static_cast<uint32_t>(errno);
#endif
    qt.DisposeHandle(alias);
    return static_cast<OSErr>(result);
}

std::vector<uint8_t> CClientExportSession::Settings() const
{
    QTAtomContainer container = nullptr;
    EXPECT_EQ(qt.MovieExportGetSettingsAsAtomContainer(exporter, &container), noErr);
    std::vector<uint8_t> bytes;
    if (container != nullptr) {
        // A handle points to a pointer, so one dereference gives the data. The bytes are copied
        // out before the container is disposed of; without a container the result is empty.
        const uint8_t* data = reinterpret_cast<const uint8_t*>(*container);
        bytes.assign(data, data + qt.GetHandleSize(container));
        qt.QTDisposeAtomContainer(container);
    }
    return bytes;
}

// The exporter gets a temporary handle that is disposed of here after the call. Empty input still
// passes a handle, one of size zero.
ComponentResult CClientExportSession::SetSettings(const std::vector<uint8_t>& container) const
{
    Handle handle = qt.NewHandleClear(static_cast<int32_t>(container.size()));
    if (!container.empty())
        std::memcpy(*handle, container.data(), container.size());
    ComponentResult result = qt.MovieExportSetSettingsFromAtomContainer(exporter, handle);
    qt.DisposeHandle(handle);
    return result;
}

ComponentResult CClientExportSession::SelectRawCodecs() const
{
    return SetSettings(SettingsContainer(CTestSettings()));
}

CTestSettings ExporterDefaults()
{
    CTestSettings defaults;
    defaults.codec = FourCC("h263");
    defaults.keyFrameRate = 30;
    defaults.soundFormat = FourCC("mp4a");
    defaults.frameWidth = 176;
    defaults.frameHeight = 144;
    defaults.frameRate = 15 << 16;
    defaults.spatialQuality = 1023;
    return defaults;
}

CTestSettings SourceShaped()
{
    CTestSettings settings = ExporterDefaults();
    settings.frameWidth = 0;
    settings.frameHeight = 0;
    settings.frameRate = 0;
    return settings;
}

std::vector<uint8_t> SettingsContainer(const CTestSettings& s, bool newLeaves)
{
    std::vector<uint8_t> sptl, tprl, drat, fsiz, ssct, ssrt, sscc, ssss, brat, fast, threeGpp2, maxSize;
    Put32(sptl, s.codec);
    Put32(sptl, 0);
    Put16(sptl, static_cast<uint16_t>(s.depth));
    Put32(sptl, s.spatialQuality);
    Put32(tprl, s.temporalQuality);
    Put32(tprl, static_cast<uint32_t>(s.frameRate));
    Put32(tprl, static_cast<uint32_t>(s.keyFrameRate));
    Put32(drat, static_cast<uint32_t>(s.dataRate));
    Put32(drat, static_cast<uint32_t>(s.frameDuration));
    Put32(drat, s.minSpatialQuality);
    Put32(drat, s.minTemporalQuality);
    Put16(fsiz, static_cast<uint16_t>(s.frameWidth));
    Put16(fsiz, static_cast<uint16_t>(s.frameHeight));
    Put32(ssct, s.soundFormat);
    Put32(ssrt, s.sampleRate);
    Put16(sscc, static_cast<uint16_t>(s.channels));
    Put16(ssss, static_cast<uint16_t>(s.sampleSize));
    Put32(brat, static_cast<uint32_t>(s.bitRate));
    Put32(fast, s.fastStart);
    Put32(threeGpp2, s.threeGpp2);
    Put32(maxSize, s.maxSize);
    std::vector<uint8_t> videoLeaves = Joined({Atom(FourCC("sptl"), 0, sptl), Atom(FourCC("tprl"), 0, tprl),
                                               Atom(FourCC("drat"), 0, drat)});
    std::vector<uint8_t> soundLeaves = Joined({Atom(FourCC("ssct"), 0, ssct), Atom(FourCC("ssrt"), 0, ssrt),
                                               Atom(FourCC("sscc"), 0, sscc), Atom(FourCC("ssss"), 0, ssss)});
    if (newLeaves) {
        videoLeaves = Joined({videoLeaves, Atom(FourCC("fsiz"), 0, fsiz)});
        soundLeaves = Joined({soundLeaves, Atom(FourCC("brat"), 0, brat)});
    }
    std::vector<uint8_t> video = Atom(FourCC("vide"), newLeaves ? 4 : 3, videoLeaves);
    std::vector<uint8_t> sound = Atom(FourCC("soun"), newLeaves ? 5 : 4, soundLeaves);
    std::vector<uint8_t> container(12, 0);
    std::vector<uint8_t> root =
        newLeaves ? Atom(FourCC("sean"), 5,
                         Joined({video, sound, Atom(FourCC("fast"), 0, fast), Atom(FourCC("3g2 "), 0, threeGpp2),
                                 Atom(FourCC("msiz"), 0, maxSize)}))
                  : Atom(FourCC("sean"), 2, Joined({video, sound}));
    container.insert(container.end(), root.begin(), root.end());
    return container;
}

OSErr ScriptNextDialog(int32_t action, const void* settings, int32_t size)
{
    static QTMLScriptNextDialogFn script = TestEntryPoint<QTMLScriptNextDialogFn>("QTMLScriptNextDialog");
    return script(action, settings, size);
}

OSErr SetLargeFileThreshold(int64_t bytes)
{
    static QTMLSetLargeFileThresholdFn set = TestEntryPoint<QTMLSetLargeFileThresholdFn>("QTMLSetLargeFileThreshold");
    return set(bytes);
}

OSErr SetExportThreads(int32_t count)
{
    static QTMLSetExportThreadsFn set = TestEntryPoint<QTMLSetExportThreadsFn>("QTMLSetExportThreads");
    return set(count);
}

std::string OutputPath(const std::string& name)
{
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string path = "qtml-";
    if (test != nullptr)
        path += std::string(test->test_suite_name()) + "-" + test->name() + "-";
    for (char& c : path) {
        if (c == '/')
            c = '_';
    }
    return ScratchPath(path + name);
}

// Clears away a file left by an earlier failed run, so a test cannot mistake it for its own
// output.
COutputFile::COutputFile(const std::string& name) : path(OutputPath(name))
{
    std::remove(path.c_str());
}

COutputFile::~COutputFile()
{
    std::remove(path.c_str());
}
