#include "tools/qt3gp-export/ExportSession.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "include/qt3gpsink.h"
#include "tools/qt3gp-export/AviSource.h"
#include "tools/qt3gp-export/ReadHandle.h"
#include "tools/qt3gp-export/FilterLoader.h"
#include "tools/qt3gp-export/Interruption.h"
#include "tools/qt3gp-export/OutputFiles.h"
#include "tools/qt3gp-export/RateShortfall.h"
#include "tools/qt3gp-export/SettingsBlock.h"
#include "tools/qt3gp-export/SubtitleTrackAdder.h"
#include "tools/qt3gp-export/WideText.h"
#include "tools/qt3gp-export/ProgressLine.h"
#include "tools/testsource/TestSource.h"

namespace {

constexpr int kTestFramesPerSecond = 25;
constexpr int kTestSamplesPerSecond = 44100;
// Far longer than any call into a working parser or decoder takes, or than any gap
// between two of their samples.
constexpr DWORD kSystemAnswerMs = 60000;

// INVALID_FILE_ATTRIBUTES when nothing is there or it cannot be queried; the callers use that as
// their test for existence.
DWORD Attributes(const std::string& path)
{
    return GetFileAttributesW(Wide(path).c_str());
}

// The filter's own failures, which the system has no text for, as qt3gpsink.h words them.
const char* FilterFailure(HRESULT hr)
{
    switch (hr) {
    case QT3GP_E_TRACK_REFUSED:
        return "the exporter refused a track (a frame size or audio format the chosen codec cannot code, or "
               "audio past the track's time line)";
    case QT3GP_E_TAG_WRITE_FAILED:
        return "the movie was written but its tags could not be put into it";
    case QT3GP_E_EXPORT_FAILED:
        return "the exporter failed, or no movie exporter could be opened";
    default:
        return nullptr;
    }
}

// An HRESULT as the system words it; Win32 errors carried in one by their own text.
std::string Reason(HRESULT hr)
{
    DWORD code = HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<DWORD>(hr);
    char number[16];
    std::snprintf(number, sizeof number, "0x%08lX", static_cast<unsigned long>(hr));
    const char* ours = FilterFailure(hr);
    return (ours != nullptr ? std::string(ours) : SystemMessage(code)) + " (" + number + ")";
}

// Most significant byte first, the order the settings leaves use: 8000, which is 0x1F40, becomes
// 00 00 1F 40.
std::vector<uint8_t> Big32Bytes(uint32_t value)
{
    return {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(value)};
}

// An event that ends the run with a failure, with its reason; false for any other.
bool IsAbort(long event, LONG_PTR first, LONG_PTR second, std::string& reason)
{
    // The events listed here are the ones that end a run with a failure; EC_COMPLETE and purely
    // informative events come out false and leave reason alone.
    if (event != EC_ERRORABORT && event != EC_ERRORABORTEX && event != EC_USERABORT &&
        event != EC_STREAM_ERROR_STOPPED)
        return false;
    if (event == EC_USERABORT) {
        reason = "the export was cancelled";
        return true;
    }
    // For the events left, the first parameter is the HRESULT. EC_ERRORABORTEX may add a string in
    // the second, which is copied here, so the caller must not free the event's parameters before
    // this call.
    reason = Reason(static_cast<HRESULT>(first));
    if (event == EC_ERRORABORTEX && second != 0)
        reason += ": " + Utf8(reinterpret_cast<const wchar_t*>(second));
    return true;
}

// The file is written without them; the user hears how many there were.
void ReportLeftOut(long event, LONG_PTR first, LONG_PTR second)
{
    if (event == EC_QT3GP_SAMPLES_LEFT_OUT)
        std::fprintf(stderr, "qt3gp-export: the exporter left out %ld malformed video frames and %ld audio buffers\n",
                     static_cast<long>(first), static_cast<long>(second));
}

// "32-bit RGB", "24-bit RGB", or a YUV layout's four-character code.
std::string PixelLayoutName(const BITMAPINFOHEADER& header)
{
    if (header.biCompression == BI_RGB)
        return std::to_string(header.biBitCount) + "-bit RGB";
    std::string code;
    // The first character sits in the lowest byte: 0x32595559 reads 59 55 59 32, "YUY2".
    for (int shift = 0; shift < 32; shift += 8)
        code += static_cast<char>((header.biCompression >> shift) & 0xFF);
    return code;
}

// Appends to bytes, so the caller passes an empty vector. An empty file succeeds with nothing
// added.
bool ReadWholeFile(const std::string& path, std::vector<BYTE>& bytes)
{
    FILE* file = _wfopen(Wide(path).c_str(), L"rb");
    if (file == nullptr)
        return false;
    BYTE chunk[4096];
    size_t read;
    while ((read = std::fread(chunk, 1, sizeof chunk, file)) > 0)
        bytes.insert(bytes.end(), chunk, chunk + read);
    // fread returns 0 both at the end and on an error; only ferror tells a complete read from a
    // broken one.
    bool ok = std::ferror(file) == 0;
    std::fclose(file);
    return ok;
}

bool WriteWholeFile(const std::string& path, const std::vector<BYTE>& bytes)
{
    FILE* file = _wfopen(Wide(path).c_str(), L"wb");
    if (file == nullptr)
        return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose writes out what is still buffered, so a full disk may show only here. It stands first
    // in the condition so that the file is closed even after a failed write.
    return std::fclose(file) == 0 && ok;
}

// What a media type holds besides itself.
void FreeMediaTypeContents(AM_MEDIA_TYPE& type)
{
    // The structure itself is not freed: one on the stack needs no more than this, while one from
    // an enumerator also needs its own CoTaskMemFree. The pointers are left as they were, so the
    // type must not be used or freed again without being reset.
    CoTaskMemFree(type.pbFormat);
    if (type.pUnk != nullptr)
        type.pUnk->Release();
}

// An empty reference when the filter has no pin of that name; callers test for that instead of an
// HRESULT.
CComRef<IPin> FindPin(IBaseFilter* filter, const wchar_t* name)
{
    CComRef<IPin> pin;
    if (FAILED(filter->FindPin(name, pin.Out())))
        pin.Reset();
    return pin;
}

// Output pins of every filter in the graph that are not connected yet.
std::vector<CComRef<IPin>> FreeOutputPins(IGraphBuilder* graph)
{
    // The pins are gathered into a list before the caller connects any of them. Connecting can add
    // filters to the graph, and that puts a running filter enumeration out of step.
    std::vector<CComRef<IPin>> pins;
    CComRef<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Out())))
        return pins;
    CComRef<IBaseFilter> filter;
    while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
        CComRef<IEnumPins> enumerator;
        // A filter whose pins cannot be listed is passed over, and the others still count.
        if (FAILED(filter->EnumPins(enumerator.Out())))
            continue;
        CComRef<IPin> pin;
        while (enumerator->Next(1, pin.Out(), nullptr) == S_OK) {
            PIN_DIRECTION direction;
            CComRef<IPin> peer;
            if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT &&
                pin->ConnectedTo(peer.Out()) == VFW_E_NOT_CONNECTED)
                pins.push_back(std::move(pin));
        }
    }
    return pins;
}

// A start that one filter refuses leaves the filters that had paused before it as they
// are, and Wine's graph then counts itself stopped: its Stop does nothing, and its
// release retries for ever to disconnect a filter that is not stopped. Each filter still
// going is stopped here, the sink first, so that no streaming thread waits inside it.
void StopFiltersStillGoing(IGraphBuilder* graph, IBaseFilter* sink)
{
    std::vector<CComRef<IBaseFilter>> going;
    CComRef<IEnumFilters> filters;
    if (FAILED(graph->EnumFilters(filters.Out())))
        return;
    CComRef<IBaseFilter> filter;
    while (filters->Next(1, filter.Out(), nullptr) == S_OK) {
        FILTER_STATE state = State_Stopped;
        if (SUCCEEDED(filter->GetState(0, &state)) && state != State_Stopped)
            going.insert(filter.Get() == sink ? going.begin() : going.end(), std::move(filter));
    }
    for (const CComRef<IBaseFilter>& stopping : going)
        stopping->Stop();
}

// Takes the first pin with that direction whether or not it is connected; an empty reference when
// there is none.
CComRef<IPin> FirstPin(IBaseFilter* filter, PIN_DIRECTION wanted)
{
    CComRef<IEnumPins> pins;
    if (FAILED(filter->EnumPins(pins.Out())))
        return CComRef<IPin>();
    CComRef<IPin> pin;
    while (pins->Next(1, pin.Out(), nullptr) == S_OK) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == wanted)
            return pin;
    }
    return CComRef<IPin>();
}

// Whether some registered parser takes what the source reads from the file: the file
// is then media, and a stream that reaches none of the filter's pins has a type the
// filter refuses. The parser tried is taken out of the graph again.
bool SomeParserReads(IGraphBuilder* graph, IPin* output)
{
    CComRef<IEnumMediaTypes> types;
    AM_MEDIA_TYPE* type = nullptr;
    if (FAILED(output->EnumMediaTypes(types.Out())))
        return false;
    // One pair of major type and subtype for the mapper, from the first type the pin offers. If it
    // offers none the pair stays GUID_NULL, which the mapper takes as any type.
    GUID wanted[2] = {GUID_NULL, GUID_NULL};
    if (types->Next(1, &type, nullptr) == S_OK && type != nullptr) {
        wanted[0] = type->majortype;
        wanted[1] = type->subtype;
        FreeMediaTypeContents(*type);
        CoTaskMemFree(type);
    }
    CComRef<IFilterMapper2> mapper;
    CComRef<IEnumMoniker> candidates;
    // The search leaves out filters with the merit MERIT_DO_NOT_USE and asks for both an input and
    // an output pin, which rules out renderers.
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid())) ||
        FAILED(mapper->EnumMatchingFilters(candidates.Out(), 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE, 1, wanted, nullptr,
                                           nullptr, FALSE, TRUE, 0, nullptr, nullptr, nullptr)))
        return false;
    bool read = false;
    CComRef<IMoniker> moniker;
    while (!read && candidates->Next(1, moniker.Out(), nullptr) == S_OK) {
        CComRef<IBaseFilter> parser;
        if (SUCCEEDED(moniker->BindToObject(nullptr, nullptr, IID_IBaseFilter, parser.OutVoid())) &&
            SUCCEEDED(graph->AddFilter(parser.Get(), L"Parser"))) {
            CComRef<IPin> input = FirstPin(parser.Get(), PINDIR_INPUT);
            // ConnectDirect puts no other filter in between, so success means that this parser
            // itself accepted the source's data.
            read = input && SUCCEEDED(graph->ConnectDirect(output, input.Get(), nullptr));
            // Taking the parser out also breaks its connection, which leaves the source's pin free
            // for the next candidate.
            graph->RemoveFilter(parser.Get());
        }
    }
    return read;
}

}  // namespace

EExitCode CExportSession::Run()
{
    EExitCode code = CheckFiles();
    if (code == kExitWritten)
        code = PrepareFilter();
    if (code == kExitWritten)
        code = ApplyOptions();
    if (code == kExitWritten && !m_options.saveSettingsFile.empty())
        code = SaveSettingsFromDialog();
    if (code == kExitWritten)
        code = BuildGraph();
    if (code == kExitWritten && m_maxSize > 0)
        code = PlanSize();
    // A closing console waits for the interruption's end, so it lasts until the file is
    // in place: the system ends the process as soon as the handler returns.
    CInterruption interruption;
    if (code == kExitWritten)
        code = RunPasses(interruption);
    // An interrupted export is finished with what it has, and kept.
    if (code == kExitWritten || code == kExitInterrupted) {
        EExitCode written = CheckWritten();
        if (written == kExitWritten && !m_subtitles.Cues().empty())
            written = AddSubtitles();
        // An interrupted pass may have been the one over the size.
        if (written == kExitWritten && m_budget && !WithinMaxSize(m_budget->VideoRate(), m_budget->AudioRate()))
            written = kExitExportFailed;
        if (written == kExitWritten)
            written = Commit();
        if (written != kExitWritten)
            return written;
        PrintSummary();
        if (code == kExitWritten && IsInputCutOff()) {
            std::fprintf(stderr, "qt3gp-export: %s is cut off: its headers promise %.2f s; wrote the %.2f s it holds\n",
                         m_options.input.c_str(), PromisedSeconds(), m_written.Seconds());
            code = kExitInputCutOff;
        }
    }
    return code;
}

bool CExportSession::IsInputCutOff() const
{
    return m_inputIsAvi && m_avi.IsCutOff();
}

double CExportSession::PromisedSeconds() const
{
    double longest = 0.0;
    for (IPin* pin : {m_videoIn.Get(), m_audioIn.Get()}) {
        const AviStream* stream = pin == m_videoIn.Get() ? m_avi.Video() : m_avi.Audio();
        if (!IsConnected(pin) || stream == nullptr || stream->rate == 0)
            continue;
        const double seconds = static_cast<double>(stream->length) * stream->scale / stream->rate;
        longest = seconds > longest ? seconds : longest;
    }
    return longest;
}

EExitCode CExportSession::CheckFiles()
{
    m_outputPath = FullPath(m_options.output);
    if (!m_options.input.empty()) {
        std::string reason;
        if (!IsReadableFile(m_options.input, reason)) {
            std::fprintf(stderr, "qt3gp-export: cannot read %s: %s\n", m_options.input.c_str(), reason.c_str());
            return kExitBadInput;
        }
        if (IsSameFile(m_options.input, m_outputPath)) {
            std::fprintf(stderr, "qt3gp-export: %s is both the input and the output; name another output\n",
                         m_options.output.c_str());
            return kExitUsage;
        }
    } else if (Attributes(m_outputPath) != INVALID_FILE_ATTRIBUTES &&
               !LooksLikeMovieFile(m_outputPath)) {
        // "qt3gp-export movie.avi" means the output was forgotten, not "replace my movie".
        std::fprintf(stderr,
                     "qt3gp-export: %s exists and is no 3GP or MP4 file; to export it, name the output too: "
                     "qt3gp-export %s OUTPUT.3gp\n",
                     m_options.output.c_str(), m_options.output.c_str());
        return kExitUsage;
    }
    if (!m_options.subtitlesFile.empty() && !m_subtitles.ReadFile(m_options.subtitlesFile)) {
        std::fprintf(stderr, "qt3gp-export: %s\n", m_subtitles.Complaint(m_options.subtitlesFile).c_str());
        return kExitUsage;
    }
    DWORD attributes = Attributes(m_outputPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        std::fprintf(stderr, "qt3gp-export: cannot write %s: it is a folder\n", m_options.output.c_str());
        return kExitOutputNotWritable;
    }
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        m_replaceOutput = m_options.existingOutput == EExistingOutput::kReplace ||
                          (m_options.existingOutput == EExistingOutput::kAsk && ConfirmReplace(m_options.output));
        if (!m_replaceOutput) {
            std::fprintf(stderr, "qt3gp-export: %s exists; -y replaces it\n", m_options.output.c_str());
            return kExitUsage;
        }
    }
    if (!m_staged.Create(m_outputPath)) {
        std::fprintf(stderr, "qt3gp-export: cannot write %s: %s\n", m_options.output.c_str(),
                     SystemMessage(GetLastError()).c_str());
        return kExitOutputNotWritable;
    }
    if (m_staged.StaleRemoved() > 0)
        std::fprintf(stderr, "qt3gp-export: removed %d temporary file%s that killed runs left beside %s\n",
                     m_staged.StaleRemoved(), m_staged.StaleRemoved() == 1 ? "" : "s", m_options.output.c_str());
    return kExitWritten;
}

EExitCode CExportSession::PrepareFilter()
{
    m_filter = LoadExportFilter(&m_filterOrigin);
    if (!m_filter) {
        std::fputs("qt3gp-export: the export filter is neither registered nor in a qt3gpsink.dll beside "
                   "this program\n",
                   stderr);
        return kExitExportFailed;
    }
    m_videoIn = FindPin(m_filter.Get(), L"Video In");
    m_audioIn = FindPin(m_filter.Get(), L"Audio In");
    CComRef<IFileSinkFilter> sink;
    HRESULT hr = m_filter->QueryInterface(IID_IFileSinkFilter, sink.OutVoid());
    if (SUCCEEDED(hr))
        hr = sink->SetFileName(Wide(m_staged.TemporaryPath()).c_str(), nullptr);
    if (hr == HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)) {
        std::fprintf(stderr, "qt3gp-export: cannot write %s: its path is longer than the filter takes (%s)\n",
                     m_options.output.c_str(), Reason(hr).c_str());
        return kExitOutputNotWritable;
    }
    if (!m_videoIn || !m_audioIn || FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the filter does not take %s as its output (%s)\n",
                     m_options.output.c_str(), Reason(hr).c_str());
        return kExitOutputNotWritable;
    }
    return kExitWritten;
}

// Hands the command line's settings to the filter before the graph is built. All three interfaces
// are needed, even when no option uses them.
EExitCode CExportSession::ApplyOptions()
{
    CComRef<IQuickTimeExportControl> control;
    CComRef<IQuickTimeExporterSettings> settings;
    CComRef<IExportMetadataW> metadata;
    EExitCode code = kExitWritten;
    if (FAILED(m_filter->QueryInterface(IID_IQuickTimeExportControl, control.OutVoid())) ||
        FAILED(m_filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid())) ||
        FAILED(m_filter->QueryInterface(IID_IExportMetadataW, metadata.OutVoid()))) {
        std::fputs("qt3gp-export: the filter lacks its control interfaces\n", stderr);
        code = kExitExportFailed;
    }
    // The settings block can still turn out to be unreadable or in conflict with an option, so it
    // is dealt with before any single value is set.
    if (code == kExitWritten)
        code = ApplySettingsBlock(settings.Get());
    if (code == kExitWritten) {
        // In the lines below the call stands before "&& applied", so each setter runs even when an
        // earlier one failed. Quality and rates are set only when given; prebuffer is set in any
        // case, to 0 without the option.
        bool applied = true;
        if (m_options.hasQuality)
            applied = SUCCEEDED(control->SetVideoQuality(m_options.quality)) && applied;
        if (m_options.hasVideoRate)
            applied = SUCCEEDED(control->SetVideoDataRate(m_options.videoRate)) && applied;
        if (m_options.hasAudioRate)
            applied = SUCCEEDED(control->SetAudioDataRate(m_options.audioRate)) && applied;
        applied = SUCCEEDED(control->SetPrebuffer(m_options.prebuffer ? 1 : 0)) && applied;
        for (const auto& tag : m_options.tags)
            metadata->SetMetadataTagW(Wide(tag.first).c_str(), Wide(tag.second).c_str());
        if (!applied) {
            std::fputs("qt3gp-export: the filter has no export engine\n", stderr);
            code = kExitExportFailed;
        }
    }
    return code;
}

namespace {

// AAC's encoder codes no fewer bits a second.
constexpr long kAacLowestRate = 8000;

uint32_t Big32At(const std::vector<uint8_t>* leaf, size_t offset, uint32_t fallback)
{
    if (leaf == nullptr || leaf->size() < offset + 4)
        return fallback;
    const std::vector<uint8_t>& b = *leaf;
    return static_cast<uint32_t>(b[offset]) << 24 | b[offset + 1] << 16 | b[offset + 2] << 8 | b[offset + 3];
}

// A four-character code an export with this block will use: the block's own, else the
// one the exporter holds, else its default.
uint32_t SettingsCodeInEffect(const CSettingsBlock& block, IQuickTimeExporterSettings* settings, uint32_t parent,
                              uint32_t type, uint32_t fallback)
{
    const std::vector<uint8_t>* leaf = block.Leaf({parent}, type);
    CSettingsBlock held;
    if (leaf == nullptr) {
        DWORD size = 0;
        std::vector<BYTE> bytes;
        if (SUCCEEDED(settings->GetExporterSettings(nullptr, &size)) && size > 0) {
            bytes.resize(size);
            if (SUCCEEDED(settings->GetExporterSettings(bytes.data(), &size)) && held.Parse(bytes))
                leaf = held.Leaf({parent}, type);
        }
    }
    if (leaf == nullptr || leaf->size() < 4)
        return fallback;
    return static_cast<uint32_t>((*leaf)[0]) << 24 | (*leaf)[1] << 16 | (*leaf)[2] << 8 | (*leaf)[3];
}

// The settings' video data rate leads with bytes a second; the filter's rate, when set,
// takes its place.
long VideoRateAsked(const ExportOptions& options, const CSettingsBlock& block, IQuickTimeExporterSettings* settings)
{
    if (options.hasVideoRate && options.videoRate > 0)
        return options.videoRate;
    const uint32_t bytes = SettingsCodeInEffect(block, settings, SettingsCode("vide"), SettingsCode("drat"), 0);
    return bytes <= 0x7FFFFFFFu / 8 ? static_cast<long>(bytes * 8u) : 0x7FFFFFFF;
}

uint32_t AudioFormat(const CSettingsBlock& block, IQuickTimeExporterSettings* settings)
{
    return SettingsCodeInEffect(block, settings, SettingsCode("soun"), SettingsCode("ssct"), SettingsCode("mp4a"));
}

// The codec type leads the spatial settings.
uint32_t VideoCodec(const CSettingsBlock& block, IQuickTimeExporterSettings* settings)
{
    return SettingsCodeInEffect(block, settings, SettingsCode("vide"), SettingsCode("sptl"), SettingsCode("h263"));
}

}  // namespace

EExitCode CExportSession::ApplySettingsBlock(IQuickTimeExporterSettings* settings)
{
    CSettingsBlock block;
    if (!m_options.settingsFile.empty()) {
        std::vector<BYTE> bytes;
        if (!ReadWholeFile(m_options.settingsFile, bytes)) {
            std::fprintf(stderr, "qt3gp-export: cannot read the settings file %s\n", m_options.settingsFile.c_str());
            return kExitSettingsFile;
        }
        if (!block.Parse(bytes)) {
            std::fprintf(stderr,
                         "qt3gp-export: the settings file %s is not an exporter settings block (truncated or "
                         "malformed)\n",
                         m_options.settingsFile.c_str());
            return kExitSettingsFile;
        }
    } else {
        DWORD size = 0;
        std::vector<BYTE> bytes;
        if (SUCCEEDED(settings->GetExporterSettings(nullptr, &size)) && size > 0) {
            bytes.resize(size);
            if (FAILED(settings->GetExporterSettings(bytes.data(), &size)) || !block.Parse(bytes))
                block = CSettingsBlock();
        }
    }
    const uint32_t video = SettingsCode("vide");
    const uint32_t sound = SettingsCode("soun");
    bool edited = !m_options.settingsFile.empty();
    if (!m_options.videoCodec.empty()) {
        // Codec type, codec component, depth, spatial quality: keep what is there.
        std::vector<uint8_t> spatial = {0, 0, 0, 0, 0, 0, 0, 0, 0, 24, 0, 0, 2, 0};
        const std::vector<uint8_t>* held = block.Leaf({video}, SettingsCode("sptl"));
        if (held != nullptr && held->size() == spatial.size())
            spatial = *held;
        const uint32_t type = m_options.videoCodec == "raw"     ? SettingsCode("raw ")
                              : m_options.videoCodec == "h264"  ? SettingsCode("avc1")
                              : m_options.videoCodec == "mpeg4" ? SettingsCode("mp4v")
                                                                : SettingsCode("h263");
        std::vector<uint8_t> codec = Big32Bytes(type);
        std::copy(codec.begin(), codec.end(), spatial.begin());
        block.SetLeaf({video}, SettingsCode("sptl"), spatial);
        edited = true;
    }
    if (m_options.keyFrames > 0 || m_options.frameRate > 0.0) {
        // Temporal quality, frame rate (16.16), key frame rate: what the block holds, else
        // the exporter's defaults that an empty block stands for (15 a second, a key
        // frame every 30), so that the option changes only its own field.
        std::vector<uint8_t> temporal = {0, 0, 0, 0, 0, 15, 0, 0, 0, 0, 0, 30};
        const std::vector<uint8_t>* held = block.Leaf({video}, SettingsCode("tprl"));
        if (held != nullptr && held->size() == temporal.size())
            temporal = *held;
        if (m_options.frameRate > 0.0) {
            std::vector<uint8_t> rate = Big32Bytes(static_cast<uint32_t>(m_options.frameRate * 65536.0 + 0.5));
            std::copy(rate.begin(), rate.end(), temporal.begin() + 4);
        }
        if (m_options.keyFrames > 0) {
            std::vector<uint8_t> key = Big32Bytes(static_cast<uint32_t>(m_options.keyFrames));
            std::copy(key.begin(), key.end(), temporal.begin() + 8);
        }
        block.SetLeaf({video}, SettingsCode("tprl"), temporal);
        edited = true;
    }
    if (m_options.frameWidth > 0) {
        block.SetLeaf({video}, SettingsCode("fsiz"),
                      {static_cast<uint8_t>(m_options.frameWidth >> 8), static_cast<uint8_t>(m_options.frameWidth),
                       static_cast<uint8_t>(m_options.frameHeight >> 8), static_cast<uint8_t>(m_options.frameHeight)});
        edited = true;
    }
    if (!m_options.audioCodec.empty()) {
        const uint32_t format = m_options.audioCodec == "pcm"      ? SettingsCode("sowt")
                                : m_options.audioCodec == "amr-nb" ? SettingsCode("samr")
                                : m_options.audioCodec == "amr-wb" ? SettingsCode("sawb")
                                                                   : SettingsCode("mp4a");
        block.SetLeaf({sound}, SettingsCode("ssct"), Big32Bytes(format));
        edited = true;
    }
    if (m_options.sampleRate > 0) {
        block.SetLeaf({sound}, SettingsCode("ssrt"), Big32Bytes(static_cast<uint32_t>(m_options.sampleRate) << 16));
        edited = true;
    }
    if (m_options.channels > 0) {
        block.SetLeaf({sound}, SettingsCode("sscc"), {0, static_cast<uint8_t>(m_options.channels)});
        edited = true;
    }
    // The filter's audio data rate does not reach the exporter; its bit rate leaf does.
    if (m_options.hasAudioRate && m_options.audioRate > 0) {
        if (m_options.audioRate < kAacLowestRate && AudioFormat(block, settings) == SettingsCode("mp4a")) {
            std::fprintf(stderr,
                         "qt3gp-export: --audio-rate %ld is below AAC's lowest, %ld bit/s; AMR-NB takes it "
                         "(--audio-codec amr-nb)\n",
                         m_options.audioRate, kAacLowestRate);
            return kExitUsage;
        }
        block.SetLeaf({sound}, SettingsCode("brat"), Big32Bytes(static_cast<uint32_t>(m_options.audioRate)));
        edited = true;
    }
    if (m_options.fastStart) {
        block.SetLeaf({}, SettingsCode("fast"), Big32Bytes(1));
        edited = true;
    }
    if (m_options.threeGpp2) {
        block.SetLeaf({}, SettingsCode("3g2 "), Big32Bytes(1));
        edited = true;
    }
    m_videoCodec = VideoCodec(block, settings);
    m_audioFormat = AudioFormat(block, settings);
    // The settings' own limit, as the dialog sets it, is held to as --max-size is where
    // the codecs have rates to lower (else the exporter holds to it alone). The tool
    // holds the file to it itself, pass by pass: the exporter's own limit would end a
    // pass before its sizes could correct the next.
    const bool coded = (m_options.noVideo || m_videoCodec != SettingsCode("raw ")) &&
                       (m_options.noAudio || (m_audioFormat != SettingsCode("sowt") && m_audioFormat != SettingsCode("twos")));
    m_maxSize = m_options.maxSize > 0 ? m_options.maxSize
                : coded             ? Big32At(block.Leaf({}, SettingsCode("msiz")), 0, 0)
                                    : 0;
    if (m_maxSize > 0) {
        block.SetLeaf({}, SettingsCode("msiz"), Big32Bytes(0));
        edited = true;
    }
    m_videoRateAsked = VideoRateAsked(m_options, block, settings);
    m_block = block;
    const std::string refused = CodecOptionError(m_options, m_videoCodec, m_audioFormat);
    if (!refused.empty()) {
        std::fprintf(stderr, "qt3gp-export: %s\n", refused.c_str());
        return kExitUsage;
    }
    for (const std::string& warning : CodecOptionWarnings(m_options, m_videoCodec, AudioFormat(block, settings)))
        std::fprintf(stderr, "qt3gp-export: %s\n", warning.c_str());
    if (!edited)
        return kExitWritten;
    std::vector<uint8_t> bytes = block.Serialise();
    if (FAILED(settings->SetExporterSettings(bytes.data(), static_cast<DWORD>(bytes.size())))) {
        std::fputs("qt3gp-export: the filter refused the exporter settings\n", stderr);
        return kExitSettingsFile;
    }
    return kExitWritten;
}

// Shows the dialog on top of what ApplyOptions has set, then writes the filter's resulting
// settings to the file. A failure here ends the run before any graph is built.
EExitCode CExportSession::SaveSettingsFromDialog()
{
    CComRef<IQuickTimeExportControl> control;
    CComRef<IQuickTimeExporterSettings> settings;
    // Run gets here only after ApplyOptions obtained these same interfaces from the same filter,
    // so the results are not tested again.
    m_filter->QueryInterface(IID_IQuickTimeExportControl, control.OutVoid());
    m_filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid());
    std::vector<BYTE> before, after;
    DWORD size = 0;
    settings->GetExporterSettings(nullptr, &size);
    // Kept for the comparison at the end, which adds "unchanged" to the message when the dialog
    // left the same bytes.
    before.resize(size);
    settings->GetExporterSettings(before.data(), &size);
    control->ShowExporterDialog();
    // The size is asked for again because the dialog can change the length of the block.
    settings->GetExporterSettings(nullptr, &size);
    after.resize(size);
    settings->GetExporterSettings(after.data(), &size);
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
                                m_graph.OutVoid())) ||
        FAILED(m_graph->AddFilter(m_filter.Get(), L"Velmora QT 3GP Export"))) {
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
    CComRef<IBaseFilter> source;
    HRESULT hr = CTestSource::Create(config, source.Out());
    if (SUCCEEDED(hr))
        hr = m_graph->AddFilter(source.Get(), L"Test Pattern");
    for (IPin* input : WantedPins()) {
        CComRef<IPin> output = SUCCEEDED(hr) ? FindPin(source.Get(), input == m_videoIn.Get() ? L"Video Out" : L"Audio Out")
                                             : CComRef<IPin>();
        if (!output)
            hr = FAILED(hr) ? hr : E_FAIL;
        else
            hr = m_graph->ConnectDirect(output.Get(), input, nullptr);
    }
    if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the filter refused the test pattern (0x%08lX)\n",
                     static_cast<unsigned long>(hr));
        return kExitRefusedType;
    }
    m_totalSeconds = m_options.durationSeconds;
    return kExitWritten;
}

std::vector<IPin*> CExportSession::WantedPins() const
{
    std::vector<IPin*> pins;
    if (!m_options.noVideo)
        pins.push_back(m_videoIn.Get());
    if (!m_options.noAudio)
        pins.push_back(m_audioIn.Get());
    return pins;
}

bool CExportSession::AllWantedConnected() const
{
    for (IPin* input : WantedPins())
        if (!IsConnected(input))
            return false;
    return true;
}

bool CExportSession::ConnectOntoFilter(IPin* output)
{
    for (IPin* input : WantedPins())
        if (!IsConnected(input) && SUCCEEDED(m_graph->Connect(output, input)))
            return true;
    return false;
}

bool CExportSession::ConnectAviSource(std::string& refusal)
{
    CComRef<IBaseFilter> source;
    if (CAviSource::Create(m_options.input, source.Out(), refusal) != S_OK ||
        FAILED(m_graph->AddFilter(source.Get(), L"AVI Source")))
        return false;
    bool connected = true;
    for (IPin* input : WantedPins()) {
        CComRef<IPin> output = FindPin(source.Get(), input == m_videoIn.Get() ? L"Video Out" : L"Audio Out");
        if (output && FAILED(m_graph->ConnectDirect(output.Get(), input, nullptr)))
            connected = false;
    }
    if (!connected)
        m_graph->RemoveFilter(source.Get());
    return connected;
}

EExitCode CExportSession::ConnectFile()
{
    std::string refusal;
    {
        CReadHandle handle(m_options.input);
        m_inputIsAvi = handle.Valid() && m_avi.Read(handle, refusal);
    }
    if (!ConnectAviSource(refusal)) {
        if (!refusal.empty()) {
            std::fprintf(stderr, "qt3gp-export: cannot read %s: %s\n", m_options.input.c_str(), refusal.c_str());
            return kExitBadInput;
        }
        m_throughSystem = true;
        m_deadline.Arm(kSystemAnswerMs, "the system's filters gave no answer on " + m_options.input + " within " +
                                            std::to_string(kSystemAnswerMs / 1000) + " s; giving up",
                       m_staged.TemporaryPath(), kExitBadInput);
        EExitCode code = ConnectThroughSystem();
        m_deadline.Disarm();
        if (code != kExitWritten)
            return code;
    }
    for (IPin* input : WantedPins()) {
        if (IsConnected(input))
            continue;
        const bool video = input == m_videoIn.Get();
        // A stream the file has but nothing here takes is lost data, not a choice. The
        // system's splitter may leave such a stream out of its pins altogether.
        const AviStream* stored = !m_inputIsAvi ? nullptr : video ? m_avi.Video() : m_avi.Audio();
        if (stored != nullptr || HasFreeStream(video ? MEDIATYPE_Video : MEDIATYPE_Audio)) {
            std::fprintf(stderr,
                         "qt3gp-export: the %s stream of %s has no type the filter takes, not even through the "
                         "system's decoders; %s writes the %s only\n",
                         video ? "video" : "audio", m_options.input.c_str(), video ? "--no-video" : "--no-audio",
                         video ? "audio" : "video");
            return kExitRefusedType;
        }
        std::fprintf(stderr, "qt3gp-export: %s has no %s stream; writing %s only\n", m_options.input.c_str(),
                     video ? "video" : "audio", video ? "audio" : "video");
    }
    CComRef<IMediaSeeking> seeking;
    LONGLONG duration = 0;
    if (SUCCEEDED(m_graph->QueryInterface(IID_IMediaSeeking, seeking.OutVoid())) &&
        SUCCEEDED(seeking->GetDuration(&duration)))
        m_totalSeconds = static_cast<double>(duration) * 1e-7;
    return kExitWritten;
}

EExitCode CExportSession::ConnectThroughSystem()
{
    CComRef<IBaseFilter> source;
    HRESULT hr = m_graph->AddSourceFilter(Wide(m_options.input).c_str(), L"Source", source.Out());
    if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: %s is not a file the system can read (0x%08lX)\n",
                     m_options.input.c_str(), static_cast<unsigned long>(hr));
        return kExitBadInput;
    }
    // The source's own output first (it brings the splitter in), then every output the
    // splitter and any decoders leave free, until both pins are taken or none fits.
    CComRef<IPin> sourceOutput = FirstPin(source.Get(), PINDIR_OUTPUT);
    if (sourceOutput)
        ConnectOntoFilter(sourceOutput.Get());
    bool progress = true;
    while (progress && !AllWantedConnected()) {
        progress = false;
        for (const CComRef<IPin>& pin : FreeOutputPins(m_graph.Get()))
            progress = ConnectOntoFilter(pin.Get()) || progress;
    }
    if (!IsConnected(m_videoIn.Get()) && !IsConnected(m_audioIn.Get())) {
        bool media = sourceOutput && SomeParserReads(m_graph.Get(), sourceOutput.Get());
        if (!media) {
            std::fprintf(stderr, "qt3gp-export: %s is not a media file the system can read\n",
                         m_options.input.c_str());
            return kExitBadInput;
        }
        const char* kind = m_options.noVideo ? "audio " : m_options.noAudio ? "video " : "";
        std::fprintf(stderr,
                     "qt3gp-export: no %sstream of %s reaches a type the filter takes (32-bit RGB video, PCM "
                     "audio), not even through the system's decoders\n",
                     kind, m_options.input.c_str());
        return kExitRefusedType;
    }
    return kExitWritten;
}

bool CExportSession::HasFreeStream(const GUID& majorType) const
{
    for (const CComRef<IPin>& pin : FreeOutputPins(m_graph.Get())) {
        CComRef<IEnumMediaTypes> types;
        AM_MEDIA_TYPE* type = nullptr;
        if (FAILED(pin->EnumMediaTypes(types.Out())))
            continue;
        bool match = false;
        while (!match && types->Next(1, &type, nullptr) == S_OK && type != nullptr) {
            match = IsEqualGUID(type->majortype, majorType) != FALSE;
            FreeMediaTypeContents(*type);
            CoTaskMemFree(type);
        }
        if (match)
            return true;
    }
    return false;
}

void CExportSession::KeepSystemAnswering()
{
    if (m_throughSystem)
        m_deadline.Arm(kSystemAnswerMs, "the system's filters on " + m_options.input + " went " +
                                            std::to_string(kSystemAnswerMs / 1000) + " s without an answer; giving up",
                       m_staged.TemporaryPath(), kExitBadInput);
}

// ConnectedTo fails when there is no peer. On success it hands out a reference, which peer takes
// so that it is released on return.
bool CExportSession::IsConnected(IPin* pin) const
{
    CComRef<IPin> peer;
    return pin != nullptr && SUCCEEDED(pin->ConnectedTo(peer.Out()));
}

namespace {

// The least each codec codes at the handset defaults: the tool's own floor for video
// (--video-rate), AAC's encoder's, AMR's slowest modes.
constexpr long kLowestVideoRate = 8000;
constexpr long kLowestAmrNbRate = 4750;
constexpr long kLowestAmrWbRate = 6600;
// The rates an export takes without one asked: the video codecs' 128 kbit/s for QCIF at
// 15 frames a second, in proportion; AAC 32 kbit/s a channel; AMR 12.2 and 12.65 kbit/s.
constexpr double kDefaultVideoRate = 128000.0;
constexpr double kDefaultVideoMacroblocks = 99.0;
constexpr double kDefaultVideoFrameRate = 15.0;
constexpr long kDefaultAacRatePerChannel = 32000;
constexpr long kDefaultAmrNbRate = 12200;
constexpr long kDefaultAmrWbRate = 12650;
constexpr double kAacFrameSamples = 1024.0;
constexpr double kAmrFramesPerSecond = 50.0;
// An item and a 3GPP asset for each tag, and the boxes that hold them.
constexpr uint64_t kTagsBytes = 256;
constexpr uint64_t kTagBytes = 64;
constexpr int kMostPasses = 3;
// The box header the subtitles' samples come in, 64-bit at the most.
constexpr uint64_t kTextMediaHeader = 16;

uint64_t FileBytes(const std::string& path)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &attributes))
        return 0;
    return (static_cast<uint64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
}

}  // namespace

EExitCode CExportSession::PlanSize()
{
    if (!(m_totalSeconds > 0.0)) {
        std::fprintf(stderr, "qt3gp-export: --max-size needs the length of %s, which the system's filters do not give\n",
                     m_options.input.c_str());
        return kExitBadInput;
    }
    const uint32_t video = SettingsCode("vide");
    const uint32_t sound = SettingsCode("soun");
    SizedStream pictures;
    AM_MEDIA_TYPE type = {};
    if (IsConnected(m_videoIn.Get()) && SUCCEEDED(m_videoIn->ConnectionMediaType(&type))) {
        pictures.present = true;
        long width = 0, height = 0;
        REFERENCE_TIME frame = 0;
        if (IsEqualGUID(type.formattype, FORMAT_VideoInfo) && type.cbFormat >= sizeof(VIDEOINFOHEADER)) {
            const auto* info = reinterpret_cast<const VIDEOINFOHEADER*>(type.pbFormat);
            width = info->bmiHeader.biWidth;
            height = info->bmiHeader.biHeight < 0 ? -info->bmiHeader.biHeight : info->bmiHeader.biHeight;
            frame = info->AvgTimePerFrame;
        }
        FreeMediaTypeContents(type);
        // The frame rate and key frames of 'tprl', the frame size of 'fsiz', each 0 for
        // the source's; without the leaves, the exporter's 15 a second, every 30th, QCIF.
        const std::vector<uint8_t>* temporal = m_block.Leaf({video}, SettingsCode("tprl"));
        const std::vector<uint8_t>* size = m_block.Leaf({video}, SettingsCode("fsiz"));
        const double sourceRate = frame > 0 ? 1e7 / static_cast<double>(frame) : kDefaultVideoFrameRate;
        const double asked = Big32At(temporal, 4, 15u << 16) / 65536.0;
        const double rate = asked > 0.0 && asked < sourceRate ? asked : sourceRate;
        const uint32_t keyFrames = Big32At(temporal, 8, 30);
        const uint32_t frameSize = Big32At(size, 0, 176u << 16 | 144u);
        const long outputWidth = (frameSize >> 16) != 0 ? static_cast<long>(frameSize >> 16) : width;
        const long outputHeight = (frameSize & 0xFFFF) != 0 ? static_cast<long>(frameSize & 0xFFFF) : height;
        const double macroblocks = static_cast<double>((outputWidth + 15) / 16) * ((outputHeight + 15) / 16);
        pictures.samplesPerSecond = rate;
        pictures.keyFramesPerSecond = rate / (keyFrames > 0 ? keyFrames : 1);
        pictures.lowest = kLowestVideoRate;
        const double byDefault = kDefaultVideoRate * macroblocks / kDefaultVideoMacroblocks * rate / kDefaultVideoFrameRate;
        pictures.highest = m_videoRateAsked > 0 ? m_videoRateAsked
                                                : static_cast<long>(std::min(byDefault, 2147483647.0));
        if (pictures.highest < pictures.lowest)
            pictures.highest = pictures.lowest;
    }
    SizedStream audio;
    type = {};
    if (IsConnected(m_audioIn.Get()) && SUCCEEDED(m_audioIn->ConnectionMediaType(&type))) {
        audio.present = true;
        unsigned sourceRate = 44100, sourceChannels = 2;
        if (type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
            sourceRate = wave->nSamplesPerSec;
            sourceChannels = wave->nChannels;
        }
        FreeMediaTypeContents(type);
        const long asked = static_cast<long>(Big32At(m_block.Leaf({sound}, SettingsCode("brat")), 0, 0));
        if (m_audioFormat == SettingsCode("samr") || m_audioFormat == SettingsCode("sawb")) {
            const bool wide = m_audioFormat == SettingsCode("sawb");
            audio.samplesPerSecond = kAmrFramesPerSecond;
            audio.lowest = wide ? kLowestAmrWbRate : kLowestAmrNbRate;
            audio.highest = asked > 0 ? asked : wide ? kDefaultAmrWbRate : kDefaultAmrNbRate;
        } else {
            const std::vector<uint8_t>* channelsLeaf = m_block.Leaf({sound}, SettingsCode("sscc"));
            const unsigned askedChannels = channelsLeaf != nullptr && channelsLeaf->size() == 2 ? (*channelsLeaf)[1] : 0;
            const unsigned channels = askedChannels != 0 ? askedChannels : sourceChannels < 2 ? 1 : 2;
            const uint32_t askedRate = Big32At(m_block.Leaf({sound}, SettingsCode("ssrt")), 0, 0) >> 16;
            audio.samplesPerSecond = (askedRate != 0 ? askedRate : sourceRate) / kAacFrameSamples;
            audio.lowest = kAacLowestRate;
            audio.highest = asked > 0 ? asked : kDefaultAacRatePerChannel * static_cast<long>(channels);
        }
        if (audio.highest < audio.lowest)
            audio.highest = audio.lowest;
    }
    uint64_t tags = m_options.tags.empty() ? 0 : kTagsBytes;
    for (const auto& tag : m_options.tags)
        tags += kTagBytes + 2 * (tag.first.size() + tag.second.size());
    // The subtitles join the file once a pass is written: their samples and track count
    // against the size from the start.
    if (!m_subtitles.Cues().empty()) {
        const CTimedTextTrack text(m_subtitles.Cues());
        m_textBytes = text.Samples().size() + text.TrackBox(CTimedTextTrack::Placement{}).size() + kTextMediaHeader;
    }
    m_budget.reset(new CSizeBudget(m_maxSize, m_totalSeconds, pictures, audio, tags + m_textBytes));
    if (!m_budget->Fits()) {
        std::fprintf(stderr,
                     "qt3gp-export: %s cannot be held in --max-size %llu bytes: its %.2f s need more even at the "
                     "lowest rates (video %ld, audio %ld bit/s); at most %.2f s fit\n",
                     m_options.input.empty() ? "the test pattern" : m_options.input.c_str(),
                     static_cast<unsigned long long>(m_maxSize), m_totalSeconds,
                     pictures.present ? pictures.lowest : 0L, audio.present ? audio.lowest : 0L,
                     m_budget->LongestFitting());
        return kExitUsage;
    }
    return ApplyRates();
}

EExitCode CExportSession::ApplyRates()
{
    CComRef<IQuickTimeExportControl> control;
    CComRef<IQuickTimeExporterSettings> settings;
    if (FAILED(m_filter->QueryInterface(IID_IQuickTimeExportControl, control.OutVoid())) ||
        FAILED(m_filter->QueryInterface(IID_IQuickTimeExporterSettings, settings.OutVoid())))
        return kExitExportFailed;
    if (m_budget->VideoRate() > 0) {
        m_videoRateAsked = m_budget->VideoRate();
        if (FAILED(control->SetVideoDataRate(m_budget->VideoRate())))
            return kExitExportFailed;
    }
    if (m_budget->AudioRate() > 0) {
        // The filter's audio data rate does not reach the exporter; its bit rate leaf does.
        m_block.SetLeaf({SettingsCode("soun")}, SettingsCode("brat"),
                        Big32Bytes(static_cast<uint32_t>(m_budget->AudioRate())));
        std::vector<uint8_t> bytes = m_block.Serialise();
        if (FAILED(settings->SetExporterSettings(bytes.data(), static_cast<DWORD>(bytes.size()))))
            return kExitSettingsFile;
    }
    return kExitWritten;
}

EExitCode CExportSession::RunPasses(const CInterruption& interruption)
{
    EExitCode code = RunGraph(interruption);
    while (code == kExitWritten && m_budget && m_written.Read(m_staged.TemporaryPath())) {
        const TrackSummary* video = m_written.Track(kVideoHandler);
        const TrackSummary* audio = m_written.Track(kSoundHandler);
        const uint64_t file = FileBytes(m_staged.TemporaryPath()) + m_textBytes;
        const CSizeBudget::EVerdict verdict =
            m_budget->Judge(file, video != nullptr ? video->bytes : 0, audio != nullptr ? audio->bytes : 0);
        const PassSizes& pass = m_budget->Passes().back();
        const int passes = static_cast<int>(m_budget->Passes().size());
        if (verdict == CSizeBudget::kKeep || (verdict == CSizeBudget::kAgain && passes >= kMostPasses &&
                                             file <= m_maxSize))
            break;
        std::fprintf(stderr, "qt3gp-export: pass %d wrote %llu bytes (video %llu, audio %llu) at %ld and %ld bit/s, %s "
                     "the %llu of --max-size\n",
                     passes, static_cast<unsigned long long>(pass.file), static_cast<unsigned long long>(pass.video),
                     static_cast<unsigned long long>(pass.audio), pass.videoRate, pass.audioRate,
                     file > m_maxSize ? "over" : "under 90 % of",
                     static_cast<unsigned long long>(m_maxSize));
        if (verdict != CSizeBudget::kAgain || passes >= kMostPasses) {
            WithinMaxSize(pass.videoRate, pass.audioRate);
            return kExitExportFailed;
        }
        std::fprintf(stderr, "qt3gp-export: encoding again at %ld and %ld bit/s\n", m_budget->VideoRate(),
                     m_budget->AudioRate());
        // A graph of its own for each pass: the sources start again from the beginning.
        m_graph->RemoveFilter(m_filter.Get());
        m_graph.Reset();
        code = BuildGraph();
        if (code == kExitWritten)
            code = ApplyRates();
        if (code == kExitWritten)
            code = RunGraph(interruption);
    }
    return code;
}

bool CExportSession::WithinMaxSize(long videoRate, long audioRate) const
{
    const uint64_t file = FileBytes(m_staged.TemporaryPath());
    if (m_maxSize == 0 || file <= m_maxSize)
        return true;
    std::fprintf(stderr,
                 "qt3gp-export: the export came to %llu bytes, over the %llu of --max-size, even at %ld bit/s of "
                 "video and %ld of audio: the codecs write no less at this picture size and frame rate (a smaller "
                 "--size or a lower --frame-rate needs less); %s\n",
                 static_cast<unsigned long long>(file), static_cast<unsigned long long>(m_maxSize),
                 videoRate, audioRate,
                 Attributes(m_outputPath) != INVALID_FILE_ATTRIBUTES ? "the old output is kept" : "nothing was written");
    return false;
}

EExitCode CExportSession::RunGraph(const CInterruption& interruption)
{
    CComRef<IMediaControl> control;
    CComRef<IMediaEvent> events;
    CComRef<IExportStreamTime> time;
    m_graph->QueryInterface(IID_IMediaControl, control.OutVoid());
    m_graph->QueryInterface(IID_IMediaEvent, events.OutVoid());
    m_filter->QueryInterface(IID_IExportStreamTime, time.OutVoid());
    EExitCode code = kExitWritten;
    KeepSystemAnswering();
    HRESULT hr = control && events ? control->Run() : E_NOINTERFACE;
    if (hr == HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE)) {
        std::fprintf(stderr, "qt3gp-export: cannot write %s: its path is longer than the exporter takes (%s)\n",
                     m_options.output.c_str(), Reason(hr).c_str());
        code = kExitOutputNotWritable;
    } else if (FAILED(hr)) {
        std::fprintf(stderr, "qt3gp-export: the export could not start: %s\n", Reason(hr).c_str());
        code = kExitExportFailed;
    }
    CProgressLine progress;
    bool complete = false;
    std::string reason;
    while (code == kExitWritten && !complete) {
        long event;
        LONG_PTR first, second;
        const double before = m_doneSeconds;
        bool answered = false;
        if (events->GetEvent(&event, &first, &second, 200) == S_OK) {
            answered = true;
            if (event == EC_COMPLETE)
                complete = true;
            else if (IsAbort(event, first, second, reason))
                code = kExitExportFailed;
            ReportLeftOut(event, first, second);
            events->FreeEventParams(event, first, second);
        }
        if (time)
            time->GetStreamTime(&m_doneSeconds);
        if (answered || m_doneSeconds != before)
            KeepSystemAnswering();
        if (code == kExitWritten && !complete && interruption.Requested())
            code = kExitInterrupted;
        if (code == kExitWritten)
            progress.Show(m_doneSeconds, m_totalSeconds);
    }
    progress.Finish();
    m_interrupted = code == kExitInterrupted;
    if (m_interrupted)
        std::fputs("qt3gp-export: interrupted; finishing the file with what was exported so far\n", stderr);
    // The stop closes the file and writes the tags; what fails there comes as an event.
    KeepSystemAnswering();
    if (control && FAILED(hr = control->Stop()) && code != kExitExportFailed) {
        reason = Reason(hr);
        code = kExitExportFailed;
    }
    StopFiltersStillGoing(m_graph.Get(), m_filter.Get());
    long event;
    LONG_PTR first, second;
    while (events && events->GetEvent(&event, &first, &second, 0) == S_OK) {
        if (code != kExitExportFailed && IsAbort(event, first, second, reason))
            code = kExitExportFailed;
        ReportLeftOut(event, first, second);
        events->FreeEventParams(event, first, second);
    }
    m_deadline.Disarm();
    if (code == kExitExportFailed && !reason.empty())
        std::fprintf(stderr, "qt3gp-export: the export failed: %s; %s\n", reason.c_str(),
                     Attributes(m_outputPath) != INVALID_FILE_ATTRIBUTES ? "the old output is kept"
                                                                                         : "nothing was written");
    return code;
}

EExitCode CExportSession::CheckWritten()
{
    if (!m_written.Read(m_staged.TemporaryPath())) {
        std::fprintf(stderr, "qt3gp-export: the export ended without a complete file for %s\n",
                     m_options.output.c_str());
        return kExitExportFailed;
    }
    EExitCode code = kExitWritten;
    if (const TrackSummary* video = m_written.Track(kVideoHandler)) {
        const std::string clamped = SizeClampWarning(m_options, m_videoCodec, video->width, video->height);
        if (!clamped.empty())
            std::fprintf(stderr, "qt3gp-export: %s\n", clamped.c_str());
        const std::string over = RateShortfallWarning(m_videoRateAsked, *video);
        if (!over.empty())
            std::fprintf(stderr, "qt3gp-export: %s\n", over.c_str());
    }
    // A filter that ends a run early must not pass for a finished export; an input that
    // ends early is reported as such once the file is in place.
    const double tolerance = m_totalSeconds * 0.05 > 1.0 ? m_totalSeconds * 0.05 : 1.0;
    if (!m_interrupted && !IsInputCutOff() && m_totalSeconds > 0.0 && m_written.Seconds() < m_totalSeconds - tolerance) {
        std::fprintf(stderr, "qt3gp-export: the export ended at %.2f of %.2f s\n", m_written.Seconds(),
                     m_totalSeconds);
        code = kExitExportFailed;
    }
    for (IPin* pin : {m_videoIn.Get(), m_audioIn.Get()}) {
        if (!IsConnected(pin))
            continue;
        const TrackSummary* track = m_written.Track(pin == m_videoIn.Get() ? kVideoHandler : kSoundHandler);
        if (track == nullptr || track->sampleCount == 0) {
            std::fprintf(stderr, "qt3gp-export: the filter took the %s stream but the export wrote no %s\n",
                         pin == m_videoIn.Get() ? "video" : "audio", track == nullptr ? "track for it" : "samples of it");
            code = kExitExportFailed;
        }
    }
    return code;
}

EExitCode CExportSession::AddSubtitles()
{
    const TrackSummary* video = m_written.Track(kVideoHandler);
    CSubtitleTrackAdder adder;
    if (!adder.Add(m_staged.TemporaryPath().c_str(), m_staged.RewritePath().c_str(),
                   CTimedTextTrack(m_subtitles.Cues()), video != nullptr ? video->width : 0,
                   video != nullptr ? video->height : 0)) {
        std::fprintf(stderr, "qt3gp-export: cannot add the subtitles of %s: %s\n", m_options.subtitlesFile.c_str(),
                     adder.Failure().c_str());
        return kExitExportFailed;
    }
    if (!m_staged.TakeRewrite()) {
        std::fprintf(stderr, "qt3gp-export: cannot add the subtitles of %s: %s\n", m_options.subtitlesFile.c_str(),
                     SystemMessage(GetLastError()).c_str());
        return kExitExportFailed;
    }
    return kExitWritten;
}

EExitCode CExportSession::Commit()
{
    if (!m_staged.Commit(m_replaceOutput)) {
        DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            std::fprintf(stderr, "qt3gp-export: %s appeared during the export and is kept; -y replaces it\n",
                         m_options.output.c_str());
        else
            std::fprintf(stderr, "qt3gp-export: cannot put the export in place of %s: %s\n",
                         m_options.output.c_str(), SystemMessage(error).c_str());
        return kExitOutputNotWritable;
    }
    return kExitWritten;
}

void CExportSession::PrintSummary() const
{
    std::printf("wrote %s (%llu bytes) with the %s\n", m_options.output.c_str(),
                static_cast<unsigned long long>(FileBytes(m_outputPath)), m_filterOrigin);
    AM_MEDIA_TYPE type = {};
    if (IsConnected(m_videoIn.Get()) && SUCCEEDED(m_videoIn->ConnectionMediaType(&type))) {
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
            std::printf("  video in: %ldx%ld, %.2f frames/s, %s\n", static_cast<long>(header->biWidth),
                        static_cast<long>(header->biHeight < 0 ? -header->biHeight : header->biHeight),
                        frame > 0 ? 1e7 / static_cast<double>(frame) : 0.0, PixelLayoutName(*header).c_str());
        FreeMediaTypeContents(type);
    }
    type = {};
    if (IsConnected(m_audioIn.Get()) && SUCCEEDED(m_audioIn->ConnectionMediaType(&type))) {
        if (type.pbFormat != nullptr && type.cbFormat >= sizeof(WAVEFORMATEX)) {
            const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(type.pbFormat);
            std::printf("  audio in: %lu Hz, %s, %u-bit %s\n", static_cast<unsigned long>(wave->nSamplesPerSec),
                        CMovieSummary::Channels(wave->nChannels).c_str(), wave->wBitsPerSample,
                        IsEqualGUID(type.subtype, MEDIASUBTYPE_IEEE_FLOAT) ? "float" : "PCM");
        }
        FreeMediaTypeContents(type);
    }
    for (uint32_t handler : {kVideoHandler, kSoundHandler}) {
        const TrackSummary* track = m_written.Track(handler);
        if (track == nullptr)
            continue;
        if (handler == kVideoHandler)
            std::printf("  video out: %s, %ux%u, %u frames, %.2f frames/s\n", CMovieSummary::CodecName(track->codec).c_str(),
                        track->width, track->height, track->sampleCount,
                        track->seconds > 0.0 ? track->sampleCount / track->seconds : 0.0);
        else
            std::printf("  audio out: %s, %lu Hz, %s, %.2f s\n", CMovieSummary::CodecName(track->codec).c_str(),
                        static_cast<unsigned long>(track->sampleRate), CMovieSummary::Channels(track->channels).c_str(),
                        track->seconds);
    }
    if (!m_subtitles.Cues().empty())
        std::printf("  subtitles out: timed text, %zu cue%s\n", m_subtitles.Cues().size(),
                    m_subtitles.Cues().size() == 1 ? "" : "s");
    std::printf("  length: %.2f s\n", m_doneSeconds);
    for (const auto& tag : m_options.tags)
        std::printf("  tag %s: %s\n", tag.first.c_str(), tag.second.c_str());
}
