// The export filter on QuickTime's movie exporter: it creates the engine once, hears
// from it when an export run has finished (then the graph gets EC_COMPLETE), and adds
// the exporter's settings, its dialog and the property page to the filter's interfaces.
#pragma once

#include <atomic>

#include "engine/QuickTimeExportEngine.h"
#include "engine/QuickTimeStartup.h"
#include "filter/ExportFilter.h"
#include "notify/Observable.h"

class CQuickTimeExportFilter : public CExportFilter,
                               public IQuickTimeExportControl,
                               public IQuickTimeExporterSettings,
                               public ISpecifyPropertyPages {
public:
    CQuickTimeExportFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid);
    ~CQuickTimeExportFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    CExportEngine* GetEngine() override;

    // IQuickTimeExportControl
    STDMETHODIMP Placeholder1(DWORD, DWORD) override { return S_OK; }
    STDMETHODIMP Placeholder2(DWORD) override { return S_OK; }
    STDMETHODIMP Placeholder3(DWORD) override { return S_OK; }
    STDMETHODIMP ShowExporterDialog() override;
    STDMETHODIMP SetPrebuffer(DWORD prebuffer) override;
    STDMETHODIMP SetVideoDataRate(LONG bitsPerSecond) override { return CExportFilter::SetVideoDataRate(bitsPerSecond); }
    STDMETHODIMP GetVideoDataRate(LONG* bitsPerSecond) override { return CExportFilter::GetVideoDataRate(bitsPerSecond); }
    STDMETHODIMP SetVideoQuality(DWORD quality) override { return CExportFilter::SetVideoQuality(quality); }
    STDMETHODIMP GetVideoQuality(BYTE* quality) override { return CExportFilter::GetVideoQuality(quality); }
    STDMETHODIMP SetAudioDataRate(LONG bitsPerSecond) override { return CExportFilter::SetAudioDataRate(bitsPerSecond); }
    STDMETHODIMP GetAudioDataRate(LONG* bitsPerSecond) override { return CExportFilter::GetAudioDataRate(bitsPerSecond); }

    // IQuickTimeExporterSettings
    STDMETHODIMP GetExporterSubtype(DWORD* subtype) override;
    STDMETHODIMP SetExporterSettings(const BYTE* settings, DWORD size) override;
    STDMETHODIMP GetExporterSettings(BYTE* settings, DWORD* size) override;

    // ISpecifyPropertyPages
    STDMETHODIMP GetPages(CAUUID* pages) override;

protected:
    void SetExporterSubtype(OSType subtype) { m_exporterSubtype = subtype; }
    // Detaches from the engine and closes a run still open; a subclass whose members
    // keep QuickTime started calls it first in its destructor.
    void EndEngineUse();
    CQuickTimeExportEngine* QuickTimeEngine();

private:
    // Hears the engine's end of a run, on the export thread.
    class CEngineObserver : public CObserver {
    public:
        explicit CEngineObserver(CQuickTimeExportFilter& filter) : m_filter(filter) {}
        bool OnEvent(int32_t event, void* data, int32_t extra) override;

    private:
        CQuickTimeExportFilter& m_filter;
    };

    CEngineObserver m_engineObserver{*this};
    CQuickTimeStartup m_startup;
    OSType m_exporterSubtype = 0;
    CCritSec m_engineCreation;
    std::atomic<CQuickTimeExportEngine*> m_engine{nullptr};
};
