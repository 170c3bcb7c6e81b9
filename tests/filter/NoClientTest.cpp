// The filter where no client library can be found: this program and qt3gpsink.dll sit in
// a folder of their own, without QTMLClient.dll. The graph hears why at the pause, the
// dialog says so, and the graph and the filter can be released afterwards.
#include <gtest/gtest.h>

#include <windows.h>
#include <dshow.h>

#include <string>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/FilterModule.h"
#include "tools/testsource/TestSource.h"

// A test source feeds the video and audio pins of the filter in a real graph. The missing library
// must not stop the filter from being created or connected; it shows up as an error code from the
// dialog and as an abort event once the graph runs.
TEST(NoClientLibrary, IsReportedAtThePauseAndTheFilterCanBeReleased)
{
    ASSERT_EQ(GetModuleHandleA("QTMLClient.dll"), nullptr);
    // The block that follows makes all COM references go away before CoUninitialize is called.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        CComRef<IGraphBuilder> graph;
        ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                   graph.OutVoid()),
                  S_OK);
        CComRef<IBaseFilter> filter(CreateExportFilter());
        ASSERT_TRUE(filter);
        // Creating the filter must not have brought the library in either, or the expectations
        // below would test nothing.
        EXPECT_EQ(GetModuleHandleA("QTMLClient.dll"), nullptr) << "none was found anywhere";

        CComRef<IQuickTimeExportControl> control;
        ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(control.Out())), S_OK);
        EXPECT_EQ(control->ShowExporterDialog(), HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));

        TestSourceConfig config;
        config.video.width = 32;
        config.video.height = 16;
        config.video.frameCount = 5;
        config.audio.sampleCount = 4410;
        CComRef<IBaseFilter> source;
        ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
        CComRef<IFileSinkFilter> sink;
        ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(sink.Out())), S_OK);
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        std::string path = std::string(folder) + "qt3gp-noclient.3gp";
        ASSERT_EQ(sink->SetFileName(std::wstring(path.begin(), path.end()).c_str(), nullptr), S_OK);
        ASSERT_EQ(graph->AddFilter(source.Get(), L"Test Source"), S_OK);
        ASSERT_EQ(graph->AddFilter(filter.Get(), L"Export"), S_OK);
        for (const wchar_t* pin : {L"Video", L"Audio"}) {
            CComRef<IPin> out, in;
            ASSERT_EQ(source->FindPin((std::wstring(pin) + L" Out").c_str(), out.Out()), S_OK);
            ASSERT_EQ(filter->FindPin((std::wstring(pin) + L" In").c_str(), in.Out()), S_OK);
            ASSERT_EQ(graph->ConnectDirect(out.Get(), in.Get(), nullptr), S_OK);
        }

        CComRef<IMediaControl> media;
        CComRef<IMediaEvent> events;
        ASSERT_EQ(graph->QueryInterface(IID_PPV_ARGS(media.Out())), S_OK);
        ASSERT_EQ(graph->QueryInterface(IID_IMediaEvent, events.OutVoid()), S_OK);
        // Run may return S_FALSE while the change of state is still under way, so success codes in
        // general are accepted. The error itself is expected as an event.
        EXPECT_TRUE(SUCCEEDED(media->Run()));
        long code = 0;
        LONG_PTR first = 0, second = 0;
        HRESULT reported = S_OK;
        const DWORD begin = GetTickCount();
        // Polls for up to ten seconds and stops at the first abort event, whose first parameter
        // carries the HRESULT. If none arrives, reported stays S_OK and the check after the loop
        // fails.
        while (reported == S_OK && GetTickCount() - begin < 10000) {
            if (events->GetEvent(&code, &first, &second, 50) != S_OK) {
                Sleep(10);
                continue;
            }
            // A completion event would mean that the graph took the export for finished.
            EXPECT_NE(code, EC_COMPLETE);
            if (code == EC_ERRORABORT)
                reported = static_cast<HRESULT>(first);
            // The parameters are freed after the result has been read from them, and for each
            // event received, whatever its code.
            events->FreeEventParams(code, first, second);
        }
        EXPECT_EQ(reported, HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND));
        EXPECT_EQ(media->Stop(), S_OK);
        // Runs after the graph has stopped. The result is ignored, since there may be no file to
        // delete.
        DeleteFileA(path.c_str());
    }
    CoUninitialize();
}
