#include "tools/qt3gp-export/ExportSession.h"

#include <cstdio>
#include <vector>

#include "include/qt3gpsink.h"
#include "tools/qt3gp-export/FilterLoader.h"
#include "tools/qt3gp-export/ProgressLine.h"
#include "tools/testsource/TestSource.h"

namespace {

constexpr int kTestFramesPerSecond = 25;
constexpr int kTestSamplesPerSecond = 44100;

template <class T>
void Release(T*& pointer)
{
    if (pointer != nullptr)
        pointer->Release();
    pointer = nullptr;
}

std::wstring Wide(const std::string& text)
{
    int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    std::wstring wide(length > 0 ? length - 1 : 0, L'\0');
    if (length > 1)
        MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    return wide;
}

std::string FullPath(const std::string& path)
{
    char full[MAX_PATH];
    DWORD length = GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr);
    return length > 0 && length < MAX_PATH ? std::string(full, length) : path;
}

std::string SystemMessage(DWORD error)
{
    char text[256] = {};
    if (FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                       sizeof text, nullptr) == 0)
        std::snprintf(text, sizeof text, "error %lu", static_cast<unsigned long>(error));
    std::string message(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr)
        return false;
    BYTE chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    return std::fclose(file) == 0 && ok;
}

IPin* FindPin(IBaseFilter* filter, const wchar_t* name)
{
    IPin* pin = nullptr;
    return SUCCEEDED(filter->FindPin(name, &pin)) ? pin : nullptr;
}

// Output pins of every filter in the graph that are not connected yet.
std::vector<IPin*> FreeOutputPins(IGraphBuilder* graph)
{
    std::vector<IPin*> pins;
    IEnumFilters* filters = nullptr;
    if (FAILED(graph->EnumFilters(&filters)))
        return pins;
    IBaseFilter* filter = nullptr;
    while (filters->Next(1, &filter, nullptr) == S_OK) {
        IEnumPins* enumerator = nullptr;
        if (SUCCEEDED(filter->EnumPins(&enumerator))) {
            IPin* pin = nullptr;
            while (enumerator->Next(1, &pin, nullptr) == S_OK) {
                PIN_DIRECTION direction;
                IPin* peer = nullptr;
                if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                    pin->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
                    pins.push_back(pin);
                    continue;
                }
                Release(peer);
                pin->Release();
            }
            enumerator->Release();
        }
        filter->Release();
    }
    filters->Release();
    return pins;
}

IPin* FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    IEnumPins* pins = nullptr;
    if (FAILED(filter->EnumPins(&pins)))
        return nullptr;
    IPin* pin = nullptr;
    while (pins->Next(1, &pin, nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            break;
        Release(pin);
    }
    pins->Release();
    return pin;
}

// Whether some registered parser takes what the source reads from the file: the file
// is then media, and a stream that reaches none of the filter's pins has a type the
// filter refuses. The parser tried is taken out of the graph again.
bool SomeParserReads(IGraphBuilder* graph, IPin* output)
{
    IEnumMediaTypes* types = nullptr;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(output->EnumMediaTypes(&types)))
        return false;
    GUID wanted[2] = {GUID_NULL, GUID_NULL};
    if (types->Next(1, &type, nullptr) == S_OK && type != nullptr) {
        wanted[0] = type->majortype;
        wanted[1] = type->subtype;
        if (type->pbFormat != nullptr)
            CoTaskMemFree(type->pbFormat);
        Release(type->pUnk);
        CoTaskMemFree(type);
    }
    types->Release();
    IFilterMapper2* mapper = nullptr;
    IEnumMoniker* candidates = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                reinterpret_cast<void**>(&mapper))) ||
        FAILED(mapper->EnumMatchingFilters(&candidates, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, wanted, nullptr,
                                           nullptr, FALSE, TRUE, 0, nullptr, nullptr, nullptr))) {
        Release(mapper);
        return false;
    }
    bool read = false;
    IMoniker* moniker = nullptr;
    while (!read && candidates->Next(1, &moniker, nullptr) == S_OK) {
        IBaseFilter* parser = nullptr;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, reinterpret_cast<void**>(&parser))) &&
            SUCCEEDED(graph->AddFilter(parser, L"Parser"))) {
            IPin* input = FirstPin(parser, PINDIR_INPUT);
            read = input != nullptr && SUCCEEDED(graph->ConnectDirect(output, input, nullptr));
            Release(input);
            graph->RemoveFilter(parser);
        }
        Release(parser);
        Release(moniker);
    }
    candidates->Release();
    mapper->Release();
    return read;
}

}  // namespace

CExportSession::~CExportSession()
{
    Release(m_videoIn);
    Release(m_audioIn);
    Release(m_graph);
    Release(m_filter);
}

EExitCode CExportSession::Run()
{
    m_outputPath = FullPath(m_options.output);
    // Try the output first: a run that cannot write should not start.
    HANDLE probe = CreateFileA(m_outputPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "qt3gp-export: cannot write %s: %s\n", m_options.output.c_str(),
                     SystemMessage(GetLastError()).c_str());
        return kExitOutputNotWritable;
    }
    CloseHandle(probe);
    DeleteFileA(m_outputPath.c_str());
    if (!m_options.input.empty() && GetFileAttributesA(m_options.input.c_str()) == INVALID_FILE_ATTRIBUTES) {
        std::fprintf(stderr, "qt3gp-export: cannot read %s: %s\n", m_options.input.c_str(),
                     SystemMessage(GetLastError()).c_str());
        return kExitBadInput;
    }

    EExitCode code = PrepareFilter();
    if (code == kExitWritten)
        code = ApplyOptions();
    if (code == kExitWritten && !m_options.saveSettingsFile.empty())
        code = SaveSettingsFromDialog();
    if (code == kExitWritten)
        code = BuildGraph();
    if (code == kExitWritten)
        code = RunGraph();
    if (code == kExitWritten)
        PrintSummary();
    return code;
}

EExitCode CExportSession::PrepareFilter()
{
    m_filter = LoadExportFilter(&m_filterOrigin);
    if (m_filter == nullptr) {
        std::fputs("qt3gp-export: the export filter is neither registered nor in a qt3gpsink.dll beside "
                   "this program\n",
                   stderr);
        return kExitExportFailed;
    }
    m_videoIn = FindPin(m_filter, L"Video In");
    m_audioIn = FindPin(m_filter, L"Audio In");
    IFileSinkFilter* sink = nullptr;
    HRESULT hr = m_filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink));
    if (SUCCEEDED(hr))
        hr = sink->SetFileName(Wide(m_outputPath).c_str(), nullptr);
    Release(sink);
    if (m_videoIn == nullptr || m_audioIn == nullptr || FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the filter does not take %s as its output (0x%08lX)\n",
                     m_outputPath.c_str(), static_cast<unsigned long>(hr));
        return kExitOutputNotWritable;
    }
    return kExitWritten;
}

EExitCode CExportSession::ApplyOptions()
{
    IQuickTimeExportControl* control = nullptr;
    IQuickTimeExporterSettings* settings = nullptr;
    IExportMetadata* metadata = nullptr;
    EExitCode code = kExitWritten;
    if (FAILED(m_filter->QueryInterface(IID_IQuickTimeExportControl, reinterpret_cast<void**>(&control))) ||
        FAILED(m_filter->QueryInterface(IID_IQuickTimeExporterSettings, reinterpret_cast<void**>(&settings))) ||
        FAILED(m_filter->QueryInterface(IID_IExportMetadata, reinterpret_cast<void**>(&metadata)))) {
        std::fputs("qt3gp-export: the filter lacks its control interfaces\n", stderr);
        code = kExitExportFailed;
    }
    if (code == kExitWritten && !m_options.settingsFile.empty()) {
        std::vector<BYTE> block;
        if (!ReadWholeFile(m_options.settingsFile, block)) {
            std::fprintf(stderr, "qt3gp-export: cannot read the settings file %s\n", m_options.settingsFile.c_str());
            code = kExitSettingsFile;
        } else {
            settings->SetExporterSettings(block.data(), static_cast<DWORD>(block.size()));
        }
    }
    if (code == kExitWritten) {
        bool applied = true;
        if (m_options.hasQuality)
            applied = SUCCEEDED(control->SetVideoQuality(m_options.quality)) && applied;
        if (m_options.hasVideoRate)
            applied = SUCCEEDED(control->SetVideoDataRate(m_options.videoRate)) && applied;
        if (m_options.hasAudioRate)
            applied = SUCCEEDED(control->SetAudioDataRate(m_options.audioRate)) && applied;
        applied = SUCCEEDED(control->SetPrebuffer(m_options.prebuffer ? 1 : 0)) && applied;
        for (const auto& tag : m_options.tags)
            metadata->SetMetadataTag(tag.first.c_str(), tag.second.c_str());
        if (!applied) {
            std::fputs("qt3gp-export: the filter has no export engine\n", stderr);
            code = kExitExportFailed;
        }
    }
    Release(control);
    Release(settings);
    Release(metadata);
    return code;
}

EExitCode CExportSession::SaveSettingsFromDialog()
{
    IQuickTimeExportControl* control = nullptr;
    IQuickTimeExporterSettings* settings = nullptr;
    m_filter->QueryInterface(IID_IQuickTimeExportControl, reinterpret_cast<void**>(&control));
    m_filter->QueryInterface(IID_IQuickTimeExporterSettings, reinterpret_cast<void**>(&settings));
    std::vector<BYTE> before, after;
    DWORD size = 0;
    settings->GetExporterSettings(nullptr, &size);
    before.resize(size);
    settings->GetExporterSettings(before.data(), &size);
    control->ShowExporterDialog();
    settings->GetExporterSettings(nullptr, &size);
    after.resize(size);
    settings->GetExporterSettings(after.data(), &size);
    Release(control);
    Release(settings);
    // An accepted dialog always leaves the exporter's settings; a cancelled one leaves
    // what there was, which may be nothing.
    if (after.empty()) {
        std::fputs("qt3gp-export: the exporter's dialog was cancelled or could not be shown; nothing saved\n",
                   stderr);
        return kExitSettingsFile;
    }
    if (!WriteWholeFile(m_options.saveSettingsFile, after)) {
        std::fprintf(stderr, "qt3gp-export: cannot write the settings file %s\n",
                     m_options.saveSettingsFile.c_str());
        return kExitSettingsFile;
    }
    std::fprintf(stderr, "qt3gp-export: exporter settings saved to %s (%lu bytes%s)\n",
                 m_options.saveSettingsFile.c_str(), static_cast<unsigned long>(after.size()),
                 after == before ? ", unchanged" : "");
    return kExitWritten;
}

EExitCode CExportSession::BuildGraph()
{
    if (FAILED(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                                reinterpret_cast<void**>(&m_graph))) ||
        FAILED(m_graph->AddFilter(m_filter, L"Velmora QT 3GP Export"))) {
        std::fputs("qt3gp-export: no filter graph\n", stderr);
        return kExitExportFailed;
    }
    if (!m_options.input.empty())
        return ConnectFile();

    TestSourceConfig config;
    config.video.frameCount = static_cast<LONGLONG>(m_options.durationSeconds * kTestFramesPerSecond + 0.5);
    config.video.framesPerSecondNumerator = kTestFramesPerSecond;
    config.audio.samplesPerSecond = kTestSamplesPerSecond;
    config.audio.sampleCount = static_cast<LONGLONG>(m_options.durationSeconds * kTestSamplesPerSecond + 0.5);
    IBaseFilter* source = nullptr;
    HRESULT hr = CTestSource::Create(config, &source);
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(source, L"Test Pattern");
    IPin* video = SUCCEEDED(hr) ? FindPin(source, L"Video Out") : nullptr;
    IPin* audio = SUCCEEDED(hr) ? FindPin(source, L"Audio Out") : nullptr;
    if (video != nullptr)
        hr = m_graph->ConnectDirect(video, m_videoIn, nullptr);
    if (SUCCEEDED(hr) && audio != nullptr)
        hr = m_graph->ConnectDirect(audio, m_audioIn, nullptr);
    if (video == nullptr || audio == nullptr)
        hr = FAILED(hr) ? hr : E_FAIL;
    Release(video);
    Release(audio);
    Release(source);
    if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the filter refused the test pattern (0x%08lX)\n",
                     static_cast<unsigned long>(hr));
        return kExitRefusedType;
    }
    m_totalSeconds = m_options.durationSeconds;
    return kExitWritten;
}

bool CExportSession::ConnectOntoFilter(IPin* output)
{
    for (IPin* input : {m_videoIn, m_audioIn})
        if (!IsConnected(input) && SUCCEEDED(m_graph->Connect(output, input)))
            return true;
    return false;
}

EExitCode CExportSession::ConnectFile()
{
    IBaseFilter* source = nullptr;
    HRESULT hr = m_graph->AddSourceFilter(Wide(m_options.input).c_str(), L"Source", &source);
    if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: %s is not a file the system can read (0x%08lX)\n",
                     m_options.input.c_str(), static_cast<unsigned long>(hr));
        return kExitBadInput;
    }
    // The source's own output first (it brings the splitter in), then every output the
    // splitter and any decoders leave free, until both pins are taken or none fits.
    IPin* sourceOutput = FirstPin(source, PINDIR_OUTPUT);
    if (sourceOutput != nullptr)
        ConnectOntoFilter(sourceOutput);
    bool progress = true;
    while (progress && (!IsConnected(m_videoIn) || !IsConnected(m_audioIn))) {
        progress = false;
        for (IPin* pin : FreeOutputPins(m_graph)) {
            progress = ConnectOntoFilter(pin) || progress;
            pin->Release();
        }
    }
    source->Release();
    if (!IsConnected(m_videoIn) && !IsConnected(m_audioIn)) {
        bool media = sourceOutput != nullptr && SomeParserReads(m_graph, sourceOutput);
        Release(sourceOutput);
        if (!media) {
            std::fprintf(stderr, "qt3gp-export: %s is not a media file the system can read\n",
                         m_options.input.c_str());
            return kExitBadInput;
        }
        std::fprintf(stderr,
                     "qt3gp-export: no stream of %s reaches a type the filter takes (32-bit RGB video, PCM "
                     "audio), not even through the system's decoders\n",
                     m_options.input.c_str());
        return kExitRefusedType;
    }
    Release(sourceOutput);
    if (!IsConnected(m_videoIn) || !IsConnected(m_audioIn))
        std::fprintf(stderr, "qt3gp-export: %s has no %s stream the filter takes; writing %s only\n",
                     m_options.input.c_str(), IsConnected(m_videoIn) ? "audio" : "video",
                     IsConnected(m_videoIn) ? "video" : "audio");
    IMediaSeeking* seeking = nullptr;
    LONGLONG duration = 0;
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) &&
        SUCCEEDED(seeking->GetDuration(&duration)))
        m_totalSeconds = static_cast<double>(duration) * 1e-7;
    Release(seeking);
    return kExitWritten;
}

bool CExportSession::IsConnected(IPin* pin) const
{
    IPin* peer = nullptr;
    if (pin == nullptr || FAILED(pin->ConnectedTo(&peer)))
        return false;
    peer->Release();
    return true;
}

EExitCode CExportSession::RunGraph()
{
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    IExportStreamTime* time = nullptr;
    m_graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    m_graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    m_filter->QueryInterface(IID_IExportStreamTime, reinterpret_cast<void**>(&time));
    EExitCode code = kExitWritten;
    HRESULT hr = control != nullptr && events != nullptr ? control->Run() : E_NOINTERFACE;
    if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the export could not start (0x%08lX)\n", static_cast<unsigned long>(hr));
        code = kExitExportFailed;
    }
    CProgressLine progress;
    bool complete = false;
    while (code == kExitWritten && !complete) {
        long event;
        LONG_PTR first, second;
        if (events->GetEvent(&event, &first, &second, 200) == S_OK) {
            events->FreeEventParams(event, first, second);
            if (event == EC_COMPLETE) {
                complete = true;
            } else if (event == EC_ERRORABORT || event == EC_USERABORT || event == EC_STREAM_ERROR_STOPPED) {
                progress.Finish();
                std::fprintf(stderr, "qt3gp-export: the graph stopped with an error (0x%08lX)\n",
                             static_cast<unsigned long>(first));
                code = kExitExportFailed;
            }
        }
        if (time != nullptr)
            time->GetStreamTime(&m_doneSeconds);
        if (code == kExitWritten)
            progress.Show(m_doneSeconds, m_totalSeconds);
    }
    progress.Finish();
    // The stop closes the file and writes the tags.
    if (control != nullptr)
        control->Stop();
    Release(control);
    Release(events);
    Release(time);
    if (code != kExitWritten)
        return code;
    WIN32_FILE_ATTRIBUTE_DATA attributes;
    if (!GetFileAttributesExA(m_outputPath.c_str(), GetFileExInfoStandard, &attributes) ||
        (attributes.nFileSizeHigh == 0 && attributes.nFileSizeLow == 0)) {
        std::fprintf(stderr, "qt3gp-export: the export ended without writing %s\n", m_options.output.c_str());
        return kExitExportFailed;
    }
    return kExitWritten;
}

void CExportSession::PrintSummary() const
{
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    GetFileAttributesExA(m_outputPath.c_str(), GetFileExInfoStandard, &attributes);
    unsigned long long size = (static_cast<unsigned long long>(attributes.nFileSizeHigh) << 32) |
                              attributes.nFileSizeLow;
    std::printf("wrote %s (%llu bytes) with the %s\n", m_options.output.c_str(), size, m_filterOrigin);
    AM_MEDIA_TYPE type = {};
    if (IsConnected(m_videoIn) && SUCCEEDED(m_videoIn->ConnectionMediaType(&type))) {
        const BITMAPINFOHEADER* header = nullptr;
        REFERENCE_TIME frame = 0;
        if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.pbFormat != nullptr) {
            header = &reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->bmiHeader;
            frame = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat)->AvgTimePerFrame;
        } else if (IsEqualGUID(type.formattype, FORMAT_VideoInfo2) && type.pbFormat != nullptr) {
            header = &reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->bmiHeader;
            frame = reinterpret_cast<const VIDEOINFOHEADER2*>(type.pbFormat)->AvgTimePerFrame;
        }
        if (header != nullptr)
            std::printf("  video: %ldx%ld, %.2f frames/s, 32-bit RGB in\n", static_cast<long>(header->biWidth),
                        static_cast<long>(header->biHeight < 0 ? -header->biHeight : header->biHeight),
                        frame > 0 ? 1e7 / static_cast<double>(frame) : 0.0);
        CoTaskMemFree(type.pbFormat);
        if (type.pUnk != nullptr)
            type.pUnk->Release();
    }
    type = {};
    if (IsConnected(m_audioIn) && SUCCEEDED(m_audioIn->ConnectionMediaType(&type))) {
        if (type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
            std::printf("  audio: %lu Hz, %u channels, %u bits PCM in\n",
                        static_cast<unsigned long>(wave->nSamplesPerSec), wave->nChannels, wave->wBitsPerSample);
        }
        CoTaskMemFree(type.pbFormat);
        if (type.pUnk != nullptr)
            type.pUnk->Release();
    }
    std::printf("  length: %.2f s\n", m_doneSeconds);
    for (const auto& tag : m_options.tags)
        std::printf("  tag %s: %s\n", tag.first.c_str(), tag.second.c_str());
}
