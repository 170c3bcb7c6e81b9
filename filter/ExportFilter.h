// The export filter: two input pins whose samples an export engine turns into a file,
// an export run from the graph's pause to its stop, end of stream collected into one
// EC_COMPLETE (or the run's failure as EC_ERRORABORT), the output file name and mode,
// the host's tags and rates, and seeking passed upstream. Which engine does the work is
// the subclass's business (GetEngine).
#pragma once

#include <string>

#include "engine/ExportEngine.h"
#include "include/qt3gpsink.h"
#include "platform/directshow/BaseFilter.h"
#include "platform/directshow/PosPassThru.h"
#include "tagging/TagCatalogue.h"
#include "utils/NameValueList.h"
#include "utils/PtrArray.h"

class CExportInputPin;
class CVideoExportPin;
class CAudioExportPin;

class CExportFilter : public CBaseFilter,
                      public IFileSinkFilter2,
                      public IAMFilterMiscFlags,
                      public IExportRateControl,
                      public IExportMetadata,
                      public IExportMetadataW {
public:
    // What GetCurFile hands out at least, in characters.
    static constexpr size_t kFileNameChars = 260;

    CExportFilter(LPCTSTR name, LPUNKNOWN outer, REFCLSID clsid);
    ~CExportFilter() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override;
    const AMOVIESETUP_FILTER* GetSetupData() override { return nullptr; }

    // Leaving the stopped state opens an export run when a pin is connected.
    STDMETHODIMP Pause() override;
    // With no pin connected, EC_COMPLETE at once.
    STDMETHODIMP Run(REFERENCE_TIME start) override;
    STDMETHODIMP Stop() override;

    // IFileSinkFilter2
    STDMETHODIMP SetFileName(LPCOLESTR name, const AM_MEDIA_TYPE* type) override;
    STDMETHODIMP GetCurFile(LPOLESTR* name, AM_MEDIA_TYPE* type) override;
    // AM_FILE_OVERWRITE (the default) or 0; other flags are refused.
    STDMETHODIMP SetMode(DWORD flags) override;
    STDMETHODIMP GetMode(DWORD* flags) override;

    // IAMFilterMiscFlags: the graph counts the filter as a renderer and waits for its
    // EC_COMPLETE.
    STDMETHODIMP_(ULONG) GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IExportRateControl
    STDMETHODIMP SetVideoQuality(DWORD quality) override;
    STDMETHODIMP GetVideoQuality(BYTE* quality) override;
    STDMETHODIMP SetVideoDataRate(LONG bitsPerSecond) override;
    STDMETHODIMP GetVideoDataRate(LONG* bitsPerSecond) override;
    STDMETHODIMP SetAudioDataRate(LONG bitsPerSecond) override;
    STDMETHODIMP GetAudioDataRate(LONG* bitsPerSecond) override;

    // IExportMetadata, IExportMetadataW: both keep the tags as UTF-8.
    STDMETHODIMP SetMetadataTag(const char* name, const char* value) override;
    STDMETHODIMP SetMetadataTagW(LPCWSTR name, LPCWSTR value) override;

    // Creates the engine on first use; null when none can be had.
    virtual CExportEngine* GetEngine() = 0;
    // Counts a pin's end of stream; once every connected pin is counted, EC_COMPLETE
    // (while running; else at the next Run).
    void AddEndOfStream(CExportInputPin* pin);
    // The engine's run has failed: EC_ERRORABORT with what failed, no EC_COMPLETE.
    void ReportFailure();
    // What the pins answer a sample: the run's failure, else S_OK (E_FAIL without an engine).
    HRESULT RunResult();

protected:
    virtual void EnsurePins();
    virtual void CreatePins();
    virtual bool StartExport();
    virtual void StopExport();

    bool IsPinConnected(const CExportInputPin* pin) const;
    bool HasConnectedPin() const;
    CTagCatalogue* Catalogue() const { return m_catalogue; }
    // E_FAIL without an engine, else what the action answers.
    template <class Action>
    HRESULT WithEngine(Action action);
    // Call first in the subclass's destructor: no run may outlive the pins.
    void ReleasePins();

    CCritSec m_filterLock;
    CVideoExportPin* m_videoPin = nullptr;
    CAudioExportPin* m_audioPin = nullptr;
    // The name as the host gave it, in UTF-16, which every name fits; a run keeps the
    // name it was started with.
    std::wstring m_fileName;
    CNameValueList m_tags;

private:
    HRESULT QuerySeeking(REFIID riid, void** ppv);
    // Stores a tag (UTF-8) and hands the tags to the engine, so a run that ends by itself
    // writes them before EC_COMPLETE.
    HRESULT StoreTag(const CByteBuffer& name, const CByteBuffer& value);

    void NotifyComplete();

    CCritSec m_endOfStreamLock;
    CPtrArray m_endedPins;
    // Every connected pin of the current run has ended; told again on every Run.
    bool m_runComplete = false;
    CPosPassThru* m_seeking = nullptr;
    DWORD m_fileMode = AM_FILE_OVERWRITE;
    // Built with the filter, so the process has a catalogue while a filter exists.
    CTagCatalogue* m_catalogue;
};
