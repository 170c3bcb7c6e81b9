// Wine's filter graph manager with our test source and the export filter, for graph
// tests: connecting, naming the file, running to completion. Files go to media-out/,
// where the checker reads them after the run.
#pragma once

#include <windows.h>
#include <dshow.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "include/qt3gpsink.h"
#include "tests/filter/FilterModule.h"
#include "tests/support/FileContents.h"
#include "tests/support/SettingsAtoms.h"
#include "tools/testsource/TestSource.h"

template <class T>
class CComRef {
public:
    CComRef() = default;
    CComRef(const CComRef&) = delete;
    CComRef& operator=(const CComRef&) = delete;
    ~CComRef()
    {
        if (m_pointer != nullptr)
            m_pointer->Release();
    }
    T** Out() { return &m_pointer; }
    void** OutVoid() { return reinterpret_cast<void**>(&m_pointer); }
    T* operator->() const { return m_pointer; }
    T* Get() const { return m_pointer; }
    explicit operator bool() const { return m_pointer != nullptr; }

private:
    T* m_pointer = nullptr;
};

inline std::string MediaDirectory()
{
    char full[MAX_PATH];
    GetFullPathNameA("..\\media-out", MAX_PATH, full, nullptr);
    CreateDirectoryA(full, nullptr);
    return full;
}

inline std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());
}

inline void WriteFile(const std::string& path, const std::vector<unsigned char>& bytes)
{
    ASSERT_TRUE(WriteWholeFile(path, bytes)) << path;
}

struct GraphResult {
    HRESULT run = E_FAIL;
    int completions = 0;
    HRESULT stop = E_FAIL;
};

class Graph {
public:
    explicit Graph(const TestSourceConfig& config) : Graph()
    {
        CTestSource::Create(config, m_source.Out());
    }
    // A graph without our test source, for another upstream.
    Graph()
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder, m_graph.OutVoid());
        m_filter.reset(CreateExportFilter());
    }
    bool Ready() const { return m_graph && m_source && m_filter; }
    HRESULT SelectRawCodecs() { return SetExporterSettings(RawCodecsBlock()); }
    HRESULT SetExporterSettings(std::vector<BYTE> block)
    {
        CComRef<IQuickTimeExporterSettings> settings;
        HRESULT hr = m_filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid());
        if (FAILED(hr))
            return hr;
        return settings->SetExporterSettings(block.data(), static_cast<DWORD>(block.size()));
    }
    IBaseFilter* Filter() const { return m_filter.get(); }
    IBaseFilter* Source() const { return m_source.Get(); }
    IGraphBuilder* Builder() const { return m_graph.Get(); }

    template <class T>
    T* FilterInterface(REFIID riid) const
    {
        T* pointer = nullptr;
        m_filter->QueryInterface(riid, reinterpret_cast<void**>(&pointer));
        return pointer;
    }
    HRESULT Control(HRESULT (STDMETHODCALLTYPE IMediaControl::*step)())
    {
        CComRef<IMediaControl> control;
        m_graph->QueryInterface(IID_IMediaControl, control.OutVoid());
        return (control.Get()->*step)();
    }

    HRESULT AddAndConnect(bool video, bool audio)
    {
        HRESULT hr = m_graph->AddFilter(m_source.Get(), L"Test Source");
        if (SUCCEEDED(hr))
            hr = m_graph->AddFilter(m_filter.get(), L"Export");
        if (SUCCEEDED(hr) && video)
            hr = Connect(L"Video Out", L"Video In");
        if (SUCCEEDED(hr) && audio)
            hr = Connect(L"Audio Out", L"Audio In");
        return hr;
    }

    HRESULT Connect(const wchar_t* from, const wchar_t* to)
    {
        CComRef<IPin> out, in;
        HRESULT hr = m_source->FindPin(from, out.Out());
        if (SUCCEEDED(hr))
            hr = m_filter->FindPin(to, in.Out());
        if (SUCCEEDED(hr))
            hr = m_graph->ConnectDirect(out.Get(), in.Get(), nullptr);
        return hr;
    }

    HRESULT SetFileName(const std::string& path)
    {
        CComRef<IFileSinkFilter> sink;
        HRESULT hr = m_filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
        return SUCCEEDED(hr) ? sink->SetFileName(Wide(path).c_str(), nullptr) : hr;
    }

    // Runs until EC_COMPLETE (or the limit), waits a little more for a second one, stops.
    GraphResult RunToCompletion(DWORD limitMs = 60000)
    {
        GraphResult result;
        CComRef<IMediaControl> control;
        CComRef<IMediaEvent> events;
        m_graph->QueryInterface(IID_IMediaControl, control.OutVoid());
        m_graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
        result.run = control->Run();
        if (FAILED(result.run))
            return result;
        // Wine may answer a timed GetEvent at once, so the waits are measured by the clock.
        const DWORD begin = GetTickCount();
        DWORD completedAt = 0;
        while (GetTickCount() - begin < limitMs && (completedAt == 0 || GetTickCount() - completedAt < 1000)) {
            long code;
            LONG_PTR first, second;
            if (events->GetEvent(&code, &first, &second, 100) != S_OK) {
                Sleep(10);
                continue;
            }
            if (code == EC_COMPLETE && ++result.completions == 1)
                completedAt = GetTickCount();
            events->FreeEventParams(code, first, second);
        }
        result.stop = control->Stop();
        return result;
    }

private:
    struct Releaser {
        void operator()(IBaseFilter* filter) const { filter->Release(); }
    };
    CComRef<IGraphBuilder> m_graph;
    CComRef<IBaseFilter> m_source;
    std::unique_ptr<IBaseFilter, Releaser> m_filter;
};
