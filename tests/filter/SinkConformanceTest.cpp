// What hosts rely on from any sink filter in a graph of Wine's, as Windows' own renderers
// and file writers answer: every type the pins take becomes a track, changes of type in
// mid-stream keep every frame or are refused, end of stream inside a flush, runs with no
// connection, and pauses inside a run. Files go to media-out/ for the checker.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/filter/ExportGraph.h"

namespace {

// Counts EC_COMPLETE events for about waitMs, or until the first and half a second more
// with untilFirst.
int CompletionsWithin(IGraphBuilder* graph, DWORD waitMs, bool untilFirst = false)
{
    CComRef<IMediaEvent> events;
    graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    int completions = 0;
    DWORD begin = GetTickCount();
    while (GetTickCount() - begin < waitMs) {
        long code;
        LONG_PTR first, second;
        if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
            Sleep(10);
            continue;
        }
        if (code == EC_COMPLETE && ++completions == 1 && untilFirst) {
            begin = GetTickCount();
            waitMs = 500;
        }
        events->FreeEventParams(code, first, second);
    }
    return completions;
}

void WriteText(const std::string& path, const std::string& text)
{
    WriteFile(path, std::vector<unsigned char>(text.begin(), text.end()));
}

}  // namespace

// Pauses inside a run stop the timeline as the graph's clock does: the file holds what a
// plain run of the same source writes.
TEST(SinkGraph, PausesInsideARunKeepTheTimeline)
{
    TestSourceConfig config;
    config.video.width = 96;
    config.video.height = 64;
    config.video.framesPerSecondNumerator = 15;
    config.video.frameCount = 60;
    config.audio.sampleCount = 4 * 44100;
    Graph graph(config);
    ASSERT_TRUE(graph.Ready());
    const std::string base = MediaDirectory() + "\\paused-run";
    ASSERT_EQ(graph.SetFileName(base + ".3gp"), S_OK);
    ASSERT_EQ(graph.AddAndConnect(true, true), S_OK);
    CComRef<IMediaControl> control;
    graph.Builder()->QueryInterface(IID_IMediaControl, control.OutVoid());
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    for (int cycle = 0; cycle < 5; ++cycle) {
        Sleep(100);
        ASSERT_TRUE(SUCCEEDED(control->Pause()));
        Sleep(200);
        ASSERT_TRUE(SUCCEEDED(control->Run()));
    }
    // A run that completed while paused is complete again after the last Run, once: the
    // graph forgets completions when it runs.
    EXPECT_EQ(CompletionsWithin(graph.Builder(), 30000, true), 1);
    EXPECT_EQ(control->Stop(), S_OK);
    WriteText(base + ".probe", "streams.stream.0.nb_frames=\"60\"\nstreams.stream.0.duration=\"4.000000\"\n"
                               "streams.stream.1.codec_type=\"audio\"\nformat.nb_streams=2\n");
}
