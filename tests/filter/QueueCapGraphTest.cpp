// The export filter's memory in Wine's graph when the export takes nothing: a stream that
// runs ahead fills its queue up to the cap and then waits in Receive, as a renderer whose
// ReceiveCanBlock is S_OK does, until a flush or the stop lets it go.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/SampleQueue.h"
#include "tests/filter/ExportGraph.h"
#include "tests/filter/HandFedSource.h"
#include "tests/filter/TestMediaTypes.h"
#include "tests/support/HardLimit.h"

namespace {

constexpr LONG kWidth = 1920;
constexpr LONG kHeight = 1088;
constexpr long kFrameBytes = kWidth * kHeight * 4;

struct Releaser {
    void operator()(IBaseFilter* filter) const { filter->Release(); }
};
using FilterRef = std::unique_ptr<IBaseFilter, Releaser>;

HRESULT ConnectTo(Graph& graph, IBaseFilter* source, const wchar_t* pin)
{
    CComRef<IPin> out, in;
    HRESULT hr = source->FindPin(L"Out", out.Out());
    if (SUCCEEDED(hr))
        hr = graph.Filter()->FindPin(pin, in.Out());
    return SUCCEEDED(hr) ? graph.Builder()->ConnectDirect(out.Get(), in.Get(), nullptr) : hr;
}

}  // namespace

// The audio stream sends nothing, so the export waits on it and takes no frame: the
// video stream's Receive blocks once about 256 MiB of frames are queued (some 31 of
// 1920x1088), a flush releases it with S_FALSE, and the stop returns. Meanwhile the host
// can still set the video's rates: a waiting Receive holds no lock of the engine's.
TEST(QueueCapGraph, AStreamFarAheadWaitsAtTheCapUntilAFlushOrTheStop)
{
    Graph graph;
    CHandFedSource* video = nullptr;
    CHandFedSource* audio = nullptr;
    FilterRef videoFilter(CHandFedSource::Create(VideoType(MEDIASUBTYPE_RGB32, 32, kWidth, kHeight), kFrameBytes, &video));
    FilterRef audioFilter(CHandFedSource::Create(PcmType(44100, 2, 16), 4096, &audio));
    ASSERT_TRUE(video != nullptr && audio != nullptr && graph.Filter() && graph.Builder());
    ASSERT_EQ(graph.Builder()->AddFilter(videoFilter.get(), L"Video"), S_OK);
    ASSERT_EQ(graph.Builder()->AddFilter(audioFilter.get(), L"Audio"), S_OK);
    ASSERT_EQ(graph.Builder()->AddFilter(graph.Filter(), L"Export"), S_OK);
    ASSERT_EQ(ConnectTo(graph, videoFilter.get(), L"Video In"), S_OK);
    ASSERT_EQ(ConnectTo(graph, audioFilter.get(), L"Audio In"), S_OK);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "queue-cap-" + std::to_string(GetCurrentProcessId()) + ".3gp";
    ASSERT_EQ(graph.SetFileName(path), S_OK);
    ASSERT_TRUE(SUCCEEDED(graph.Control(&IMediaControl::Run)));

    // Far more than the cap holds, were nothing to hold the stream back.
    constexpr int kFrames = 200;
    const int capFrames = static_cast<int>(CSampleQueue::kMaxQueuedBytes / kFrameBytes);
    std::atomic<int> sent{0};
    std::atomic<HRESULT> last{S_OK};
    std::thread producer([&] {
        const std::vector<BYTE> frame(kFrameBytes, 0x60);
        for (int n = 0; n < kFrames; ++n) {
            last = video->Send(frame, n * kTestFrameTime, (n + 1) * kTestFrameTime);
            if (last != S_OK)
                return;
            ++sent;
        }
    });
    // Sent frames stop coming for good: over a second without one.
    int seen = -1;
    for (DWORD begin = GetTickCount(); GetTickCount() - begin < 60000 && sent != seen && sent < kFrames;) {
        seen = sent;
        Sleep(1500);
    }
    EXPECT_LT(sent, kFrames) << "the stream was never held";
    EXPECT_GE(sent, capFrames - 1) << "held before the cap";
    EXPECT_LE(sent, capFrames + 2) << "queued past the cap";

    CComRef<IExportRateControl> rates;
    ASSERT_EQ(graph.Filter()->QueryInterface(IID_PPV_ARGS(rates.Out())), S_OK);
    WithinSeconds(10, "setting the video's rates while Receive waits", [&] {
        EXPECT_EQ(rates->SetVideoQuality(50), S_OK);
        EXPECT_EQ(rates->SetVideoDataRate(256000), S_OK);
    });

    const DWORD flushed = GetTickCount();
    WithinSeconds(10, "a flush releasing Receive", [&] {
        video->BeginFlush();
        producer.join();
    });
    EXPECT_LT(GetTickCount() - flushed, 2000u);
    EXPECT_EQ(last, S_FALSE) << "a sample refused by the flush";
    video->EndFlush();
    WithinSeconds(20, "the stop", [&] { EXPECT_EQ(graph.Control(&IMediaControl::Stop), S_OK); });
    DeleteFileA(path.c_str());
}
