// Tags set through IExportMetadata end up in the file the graph writes: a tag set twice
// keeps its last text only, and calls without a name or a text change nothing. The file
// stays in media-control/ with what ffprobe must read in it, for the media checker.
#include <gtest/gtest.h>

#include <dshow.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/ExportModule.h"
#include "tests/support/FileContents.h"
#include "tools/testsource/TestSource.h"

namespace {

// Counts matches at every offset, overlapping ones included. Adding the needle's length to i,
// instead of subtracting it from the size, avoids unsigned wraparound when the file is shorter
// than the needle; the count is then 0.
int CountOf(const std::vector<unsigned char>& bytes, const std::string& needle)
{
    int count = 0;
    for (size_t i = 0; i + needle.size() <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], needle.data(), needle.size()) == 0)
            ++count;
    return count;
}

// ConnectDirect puts no other filter between the two pins, and the null media type leaves them to
// agree on a format. If a pin is not found, its error is returned and no connection is tried.
HRESULT ConnectPins(IGraphBuilder* graph, IBaseFilter* from, const wchar_t* out, IBaseFilter* to, const wchar_t* in)
{
    CComRef<IPin> source, sink;
    HRESULT hr = from->FindPin(out, source.Out());
    if (SUCCEEDED(hr))
        hr = to->FindPin(in, sink.Out());
    return SUCCEEDED(hr) ? graph->ConnectDirect(source.Get(), sink.Get(), nullptr) : hr;
}

// Runs the graph until EC_COMPLETE or the limit, then stops it; the stop writes the tags.
bool RunToCompletion(IGraphBuilder* graph)
{
    CComRef<IMediaControl> control;
    CComRef<IMediaEvent> events;
    if (FAILED(graph->QueryInterface(IID_IMediaControl, control.OutVoid())) ||
        FAILED(graph->QueryInterface(IID_IMediaEvent, events.OutVoid())) || FAILED(control->Run()))
        return false;
    long code = 0;
    // The wait may also end with an abort code, so S_OK alone does not prove that the streams
    // finished. The limit is 60 seconds.
    bool complete = events->WaitForCompletion(60000, &code) == S_OK && code == EC_COMPLETE;
    // Stop stands first in the condition so that it runs even after a timeout or an abort.
    return SUCCEEDED(control->Stop()) && complete;
}

TEST(MetadataGraph, TagSetTwiceKeepsItsLastTextInTheFile)
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        // The inner block ends before CoUninitialize, so the graph, filters and interfaces are
        // released while COM is still open.
        const std::string base = OutputFolder("media-control") + "\\metadata";
        // Removes the result of an earlier run, which could otherwise be read as this one's.
        DeleteFileA((base + ".3gp").c_str());
        CComRef<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.OutVoid()),
                  S_OK);
        TestSourceConfig config;
        config.video.width = 64;
        config.video.height = 48;
        config.video.frameCount = 10;
        config.audio.sampleCount = 17640;
        CComRef<IBaseFilter> source, filter;
        ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
        ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, filter.OutVoid()), S_OK);

        CComRef<IExportMetadata> metadata;
        ASSERT_EQ(filter->QueryInterface(IID_IExportMetadata, metadata.OutVoid()), S_OK);
        // The order matters: "A" comes before "B", so the title must end as "B", and TP1 without a
        // text comes before its real value. The ignored calls must answer S_OK like the rest.
        const struct {
            const char* name;
            const char* value;
        } calls[] = {
            {"TT2", "A"}, {"", "empty name"}, {nullptr, "no name"}, {"TP1", nullptr},
            {"TT2", "B"}, {"TAL", "Album"},   {"TP1", "Artist"},
        };
        for (const auto& call : calls)
            EXPECT_EQ(metadata->SetMetadataTag(call.name, call.value), S_OK);

        CComRef<IFileSinkFilter> sink;
        ASSERT_EQ(filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid()), S_OK);
        // The output name is set before the graph runs, because the filter needs to know where to
        // write.
        ASSERT_EQ(sink->SetFileName(Wide(base + ".3gp").c_str(), nullptr), S_OK);
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Test Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter.Get(), L"Export"), S_OK);
        ASSERT_EQ(ConnectPins(graph.Get(), source.Get(), L"Video Out", filter.Get(), L"Video In"), S_OK);
        ASSERT_EQ(ConnectPins(graph.Get(), source.Get(), L"Audio Out", filter.Get(), L"Audio In"), S_OK);
        ASSERT_TRUE(RunToCompletion(graph.Get()));

        // Read after RunToCompletion has stopped the graph, since the tags are not in the file
        // earlier.
        std::vector<unsigned char> file = ReadWholeFile(base + ".3gp");
        // Keeping both TT2 calls would give 2 here. The hex escape ends before the n, which is not
        // a hex digit.
        EXPECT_EQ(CountOf(file, "\xA9nam"), 1) << "one title item";
        const std::string probe = "format.tags.title=\"B\"\nformat.tags.artist=\"Artist\"\n"
                                  "format.tags.album=\"Album\"\nformat.nb_streams=2\n";
        // Binary mode keeps the line ends as single newlines on Windows.
        FILE* expectations = std::fopen((base + ".probe").c_str(), "wb");
        ASSERT_NE(expectations, nullptr);
        std::fwrite(probe.data(), 1, probe.size(), expectations);
        std::fclose(expectations);
    }
    CoUninitialize();
}

}  // namespace
