// Runs that fail, in Wine's filter graph: the graph hears EC_ERRORABORT with what failed,
// never EC_COMPLETE, and a host waiting for completion is not left waiting. Also what a
// file-writing sink shows hosts: its file mode, its renderer flag, and interfaces that
// __uuidof and IID_PPV_ARGS reach; and tag text that every reader reads back exactly.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <cstdio>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/FilterModule.h"
#include "tests/support/SettingsAtoms.h"
#include "tools/testsource/TestSource.h"

namespace {

std::string Folder(const char* name)
{
    char full[MAX_PATH];
    GetFullPathNameA((std::string("..\\") + name).c_str(), MAX_PATH, full, nullptr);
    CreateDirectoryA(full, nullptr);
    return full;
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

std::string Contents(const std::string& path)
{
    std::string bytes;
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return bytes;
    char chunk[65536];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.append(chunk, read);
    std::fclose(file);
    return bytes;
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << path;
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// CTest runs each case in a process of its own, side by side: the cases that fill the one
// small volume take turns, or each would find it already full of the other's file.
class CSmallVolumeTurn {
public:
    CSmallVolumeTurn() : m_mutex(CreateMutexA(nullptr, FALSE, "qt3gp-tests-media-full"))
    {
        if (m_mutex != nullptr)
            WaitForSingleObject(m_mutex, INFINITE);
    }
    ~CSmallVolumeTurn()
    {
        if (m_mutex != nullptr) {
            ReleaseMutex(m_mutex);
            CloseHandle(m_mutex);
        }
    }
    CSmallVolumeTurn(const CSmallVolumeTurn&) = delete;
    CSmallVolumeTurn& operator=(const CSmallVolumeTurn&) = delete;

private:
    HANDLE m_mutex;
};

// The events of one run: completions, aborts and the HRESULT of the first abort.
struct RunEvents {
    HRESULT run = E_FAIL;
    // The event that ended the run, and after how long.
    long ended = 0;
    DWORD endedMs = 0;
    int completions = 0;
    int aborts = 0;
    HRESULT abortResult = S_OK;
    HRESULT stop = E_FAIL;
};

class FailureGraph : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   m_graph.OutVoid()),
                  S_OK);
        m_filter = CComRef<IBaseFilter>(CreateExportFilter());
        ASSERT_TRUE(m_filter);
    }

    // Released while the test can still see it: a filter the graph cannot let go of
    // hangs here.
    void TearDown() override
    {
        m_filter.Reset();
        m_source.Reset();
        m_graph.Reset();
    }

    void Build(const TestSourceConfig& config, const std::string& path)
    {
        ASSERT_EQ(CTestSource::Create(config, m_source.Out()), S_OK);
        CComRef<IFileSinkFilter> sink;
        ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(sink.Out())), S_OK);
        ASSERT_EQ(sink->SetFileName(Wide(path).c_str(), nullptr), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_source.Get(), L"Test Source"), S_OK);
        ASSERT_EQ(m_graph->AddFilter(m_filter.Get(), L"Export"), S_OK);
        if (config.video.enabled) {
            ASSERT_EQ(Connect(L"Video Out", L"Video In"), S_OK);
        }
        if (config.audio.enabled) {
            ASSERT_EQ(Connect(L"Audio Out", L"Audio In"), S_OK);
        }
    }
    HRESULT Connect(const wchar_t* from, const wchar_t* to)
    {
        CComRef<IPin> out, in;
        HRESULT hr = m_source->FindPin(from, out.Out());
        if (SUCCEEDED(hr))
            hr = m_filter->FindPin(to, in.Out());
        return SUCCEEDED(hr) ? m_graph->ConnectDirect(out.Get(), in.Get(), nullptr) : hr;
    }
    HRESULT SelectRawCodecs()
    {
        CComRef<IQuickTimeExporterSettings> settings;
        HRESULT hr = m_filter->QueryInterface(IID_PPV_ARGS(settings.Out()));
        // The raw codecs, so the file grows by whole frames and fills a small volume quickly.
        std::vector<BYTE> block = RawCodecsBlock();
        return SUCCEEDED(hr) ? settings->SetExporterSettings(block.data(), static_cast<DWORD>(block.size())) : hr;
    }

    // Runs as a host does: reads events until the run ends (EC_COMPLETE or EC_ERRORABORT,
    // within the limit), then a second more for any that follow, and stops. Wine's
    // WaitForCompletion ends on EC_COMPLETE only, so hosts under Wine read the events.
    RunEvents Run(DWORD limitMs = 30000)
    {
        RunEvents result;
        CComRef<IMediaControl> control;
        CComRef<IMediaEvent> events;
        m_graph->QueryInterface(IID_PPV_ARGS(control.Out()));
        m_graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
        result.run = control->Run();
        const DWORD begin = GetTickCount();
        DWORD endedAt = 0;
        while (GetTickCount() - begin < limitMs && (endedAt == 0 || GetTickCount() - endedAt < 1000)) {
            long code;
            LONG_PTR first, second;
            if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
                Sleep(10);
                continue;
            }
            if (code == EC_COMPLETE)
                ++result.completions;
            if (code == EC_ERRORABORT && ++result.aborts == 1)
                result.abortResult = static_cast<HRESULT>(first);
            if ((code == EC_COMPLETE || code == EC_ERRORABORT) && endedAt == 0) {
                result.ended = code;
                result.endedMs = GetTickCount() - begin;
                endedAt = GetTickCount();
            }
            events->FreeEventParams(code, first, second);
        }
        result.stop = control->Stop();
        return result;
    }

    CComRef<IGraphBuilder> m_graph;
    CComRef<IBaseFilter> m_source;
    CComRef<IBaseFilter> m_filter;
};

TestSourceConfig SmallSource(LONGLONG frames = 10)
{
    TestSourceConfig config;
    config.video.width = 96;
    config.video.height = 64;
    config.video.frameCount = frames;
    config.audio.sampleCount = 4410 * frames;
    return config;
}

// media-full/ is a small tmpfs the test fixture mounts when it can.
bool IsSmallVolume(const std::string& folder)
{
    const std::string probe = folder + "\\probe.bin";
    std::string big(1 << 20, 'x');
    FILE* file = std::fopen(probe.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool fits = std::fwrite(big.data(), 1, big.size(), file) == big.size() && std::fflush(file) == 0;
    std::fclose(file);
    DeleteFileA(probe.c_str());
    return !fits;
}

}  // namespace

// EC_ERRORABORT carries the Win32 error as soon as the graph pauses, so waiting for
// completion ends at once; the graph can be stopped and released as always.
class UncreatableOutput : public FailureGraph, public ::testing::WithParamInterface<int> {};

TEST_P(UncreatableOutput, FailsTheRunAtOnce)
{
    const std::string folder = Folder("media-failures");
    const std::string path = GetParam() == 0 ? folder + "\\no such folder\\out.3gp" : folder;
    const HRESULT expected =
        HRESULT_FROM_WIN32(GetParam() == 0 ? ERROR_PATH_NOT_FOUND : ERROR_ACCESS_DENIED);
    Build(SmallSource(), path);
    RunEvents events = Run();
    EXPECT_TRUE(SUCCEEDED(events.run));
    EXPECT_EQ(events.ended, EC_ERRORABORT);
    EXPECT_LT(events.endedMs, 10000u) << "at once, not after the data procedure's wait";
    EXPECT_EQ(events.aborts, 1);
    EXPECT_EQ(events.abortResult, expected);
    EXPECT_EQ(events.completions, 0);
    EXPECT_EQ(events.stop, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Outputs, UncreatableOutput, ::testing::Values(0, 1),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return std::string(info.param == 0 ? "MissingFolder" : "ADirectory");
                         });

TEST_F(FailureGraph, WithoutOverwriteAnExistingFileIsKept)
{
    const std::string path = Folder("media-failures") + "\\kept.3gp";
    WriteText(path, "an earlier movie");
    CComRef<IFileSinkFilter2> sink;
    ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(sink.Out())), S_OK);
    DWORD mode = 0;
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(AM_FILE_OVERWRITE)) << "overwrite by default";
    EXPECT_EQ(sink->SetMode(2), E_INVALIDARG);
    ASSERT_EQ(sink->SetMode(0), S_OK);
    Build(SmallSource(), path);
    RunEvents events = Run();
    EXPECT_EQ(events.ended, EC_ERRORABORT);
    EXPECT_EQ(events.aborts, 1);
    EXPECT_EQ(events.abortResult, HRESULT_FROM_WIN32(ERROR_FILE_EXISTS));
    EXPECT_EQ(events.completions, 0);
    EXPECT_EQ(Contents(path), "an earlier movie");
    DeleteFileA(path.c_str());
}

// The file a failed run would have replaced is as it was, with nothing left beside it;
// a run that completes replaces it.
TEST_F(FailureGraph, AFailedRunKeepsTheFileThatWasThere)
{
    const std::string path = Folder("media-failures") + "\\replaced.3gp";
    WriteText(path, "an earlier movie");
    TestSourceConfig strip = SmallSource(5);
    strip.audio.enabled = false;
    strip.video.width = 4000;
    strip.video.height = 2;
    Build(strip, path);
    RunEvents events = Run();
    EXPECT_EQ(events.ended, EC_ERRORABORT);
    EXPECT_EQ(events.abortResult, QT3GP_E_TRACK_REFUSED);
    EXPECT_EQ(Contents(path), "an earlier movie");
    EXPECT_EQ(GetFileAttributesA((path + ".qt3gp-old").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
}

TEST_F(FailureGraph, ACompleteRunReplacesTheFileThatWasThere)
{
    const std::string path = Folder("media-failures") + "\\replaced-complete.3gp";
    WriteText(path, "an earlier movie");
    Build(SmallSource(), path);
    RunEvents events = Run();
    EXPECT_EQ(events.ended, EC_COMPLETE);
    EXPECT_EQ(Contents(path).compare(4, 4, "ftyp"), 0);
    EXPECT_EQ(GetFileAttributesA((path + ".qt3gp-old").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
}

// Into an empty place, or where a file was, which comes back as it was.
class FullVolume : public FailureGraph, public ::testing::WithParamInterface<bool> {};

TEST_P(FullVolume, IsDiskFullAndUpstreamStops)
{
    const CSmallVolumeTurn turn;
    const std::string folder = Folder("media-full");
    if (!IsSmallVolume(folder))
        GTEST_SKIP() << "media-full is not a small volume here";

    ASSERT_EQ(SelectRawCodecs(), S_OK);
    // 18 KiB a frame: 600 frames are far more than the volume holds.
    TestSourceConfig config = SmallSource(600);
    config.audio.enabled = false;
    const bool oldFile = GetParam();
    const std::string path = folder + (oldFile ? "\\kept.3gp" : "\\full.3gp");
    if (oldFile)
        WriteText(path, "an earlier movie");
    Build(config, path);
    RunEvents events = Run();
    EXPECT_TRUE(SUCCEEDED(events.run));
    EXPECT_EQ(events.ended, EC_ERRORABORT);
    EXPECT_EQ(events.aborts, 1);
    EXPECT_EQ(events.abortResult, HRESULT_FROM_WIN32(ERROR_DISK_FULL));
    EXPECT_EQ(events.completions, 0);
    CComRef<IExportStreamTime> time;
    ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(time.Out())), S_OK);
    double seconds = 0.0;
    time->GetStreamTime(&seconds);
    EXPECT_LT(seconds, 600 * 0.04 - 1.0) << "upstream stopped when the run failed";
    if (oldFile) {
        EXPECT_EQ(Contents(path), "an earlier movie");
    } else {
        EXPECT_EQ(GetFileAttributesA(path.c_str()), INVALID_FILE_ATTRIBUTES) << "no file without a movie box is left";
    }
    EXPECT_EQ(GetFileAttributesA((path + ".qt3gp-old").c_str()), INVALID_FILE_ATTRIBUTES);
    DeleteFileA(path.c_str());
}

INSTANTIATE_TEST_SUITE_P(Outputs, FullVolume, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "WhereAFileWas" : "IntoNoFile");
});

TEST_F(FailureGraph, TheFilterIsARendererWhoseInterfacesUuidofNames)
{
    CComRef<IAMFilterMiscFlags> flags;
    ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(flags.Out())), S_OK);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
    EXPECT_TRUE(__uuidof(IExportRateControl) == IID_IExportRateControl);
    EXPECT_TRUE(__uuidof(IExportMetadata) == IID_IExportMetadata);
    EXPECT_TRUE(__uuidof(IExportMetadataW) == IID_IExportMetadataW);
    EXPECT_TRUE(__uuidof(IQuickTimeExportControl) == IID_IQuickTimeExportControl);
    EXPECT_TRUE(__uuidof(IQuickTimeExporterSettings) == IID_IQuickTimeExporterSettings);
    EXPECT_TRUE(__uuidof(IExportStreamTime) == IID_IExportStreamTime);
    CComRef<IExportRateControl> rates;
    CComRef<IExportMetadata> metadata;
    CComRef<IExportMetadataW> wide;
    CComRef<IQuickTimeExportControl> control;
    CComRef<IQuickTimeExporterSettings> settings;
    CComRef<IExportStreamTime> time;
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(rates.Out())), S_OK);
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(metadata.Out())), S_OK);
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(wide.Out())), S_OK);
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(control.Out())), S_OK);
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(settings.Out())), S_OK);
    EXPECT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(time.Out())), S_OK);
    EXPECT_EQ(wide->SetMetadataTagW(nullptr, L"x"), E_POINTER);
    EXPECT_EQ(wide->SetMetadataTagW(L"", L"x"), E_INVALIDARG);
}

// Latin-1 through the ANSI interface and CJK through the UTF-16 one: the file holds
// UTF-8, which ffprobe, mutagen and exiftool read back exactly (checked afterwards, from
// the .probe and .tags files beside it). The tags are in the file when EC_COMPLETE comes.
TEST_F(FailureGraph, TagTextIsUtf8InTheFile)
{
    const std::string base = Folder("media-out") + "\\utf8-tags";
    const std::string title = "\xE6\x9D\xB1\xE4\xBA\xAC\xE3\x81\xAE\xE5\xA4\x9C";  // 東京の夜
    const std::string artist = "\xC3\x9C" "n\xC3\xAF" "c\xC3\xB8" "d\xC3\xA9";    // Ünïcødé
    const std::string album = "Caf\xC3\xA9 \xE4\xB8\xAD\xE6\x96\x87";              // Café 中文
    CComRef<IExportMetadataW> wide;
    CComRef<IExportMetadata> ansi;
    ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(wide.Out())), S_OK);
    ASSERT_EQ(m_filter->QueryInterface(IID_PPV_ARGS(ansi.Out())), S_OK);
    EXPECT_EQ(wide->SetMetadataTagW(L"TT2", L"\u6771\u4EAC\u306E\u591C"), S_OK);
    EXPECT_EQ(wide->SetMetadataTagW(L"TAL", L"Caf\u00E9 \u4E2D\u6587"), S_OK);
    // Ünïcødé in code page 1252, Wine's ANSI code page under an English or C locale.
    ASSERT_EQ(GetACP(), 1252u) << "the ANSI case is written for code page 1252";
    EXPECT_EQ(ansi->SetMetadataTag("TP1", "\xDCn\xEF" "c\xF8" "d\xE9"), S_OK);

    Build(SmallSource(), base + ".3gp");
    CComRef<IMediaControl> control;
    CComRef<IMediaEvent> events;
    m_graph->QueryInterface(IID_PPV_ARGS(control.Out()));
    m_graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    long code = 0;
    ASSERT_EQ(events->WaitForCompletion(30000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    const std::string atEnd = Contents(base + ".3gp");
    EXPECT_NE(atEnd.find(title), std::string::npos) << "tagged before EC_COMPLETE";
    EXPECT_NE(atEnd.find(artist), std::string::npos);
    control->Stop();

    WriteText(base + ".probe", "format.tags.title=\"" + title + "\"\nformat.tags.artist=\"" + artist +
                                   "\"\nformat.tags.album=\"" + album + "\"\n");
    WriteText(base + ".tags", "\xC2\xA9nam Title " + title + "\n\xC2\xA9" "ART Artist " + artist +
                                  "\n\xC2\xA9" "alb Album " + album + "\n");
}
