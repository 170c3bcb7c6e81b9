// The export filter's own answers: media types its pins take, its pins, its file name
// and the interfaces it hands out. The filter object is made directly here.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/PixelFormat.h"
#include "engine/VideoFormat.h"
#include "filter/3gpExportFilter.h"
#include "filter/AudioExportPin.h"
#include "filter/MediaFormats.h"
#include "filter/VideoExportPin.h"
#include "platform/directshow/MediaType.h"
#include "tests/filter/HandFedSource.h"
#include "tests/filter/TestMediaTypes.h"
#include "tests/support/SettingsAtoms.h"

namespace {

// A fresh filter is built for each test and kept alive by one reference from SetUp to TearDown.
// The tests borrow pins through Pin and never release them; an interface got by a query carries
// its own reference and has to be released before TearDown drops the filter's.
class FilterFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The receive test creates the system's memory allocator through COM, so the thread has to
        // be initialised first. On a thread already initialised in this mode the call only reports
        // S_FALSE, which is why the result is not checked.
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        HRESULT hr = S_OK;
        // CreateInstance hands back a base class pointer, so it is cast down to reach the filter's
        // own methods. A null pointer is the failure looked for here; hr is only a place for the
        // call to write to.
        m_filter = static_cast<C3gpExportFilter*>(C3gpExportFilter::CreateInstance(nullptr, &hr));
        ASSERT_NE(m_filter, nullptr);
        // A base class object starts with a count of zero. This takes the first reference on the
        // filter's own count, bypassing any outer object, and the release in TearDown is its
        // partner.
        m_filter->NonDelegatingAddRef();
    }
    void TearDown() override { m_filter->NonDelegatingRelease(); }

    CBasePin* Pin(int n) { return m_filter->GetPin(n); }

    C3gpExportFilter* m_filter = nullptr;
};

// A video type with the given subtype and format block.
CMediaType VideoType(const GUID& subtype, const GUID& formatType, LONG width, LONG height,
                     REFERENCE_TIME timePerFrame = 400000)
{
    CMediaType type(&MEDIATYPE_Video);
    type.SetSubtype(&subtype);
    type.SetFormatType(&formatType);
    // Any format type other than FORMAT_VideoInfo2 gets a VIDEOINFOHEADER block. The wave format
    // case in the table below therefore carries a well-formed video block and differs in the
    // format GUID alone.
    if (formatType == FORMAT_VideoInfo2) {
        VIDEOINFOHEADER2 info = {};
        // Times are in units of 100 ns: the default 400000 is 40 ms a frame, or 25 frames a
        // second.
        info.AvgTimePerFrame = timePerFrame;
        info.dwPictAspectRatioX = 4;
        info.dwPictAspectRatioY = 3;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        // The depth stays 32 for every subtype, RGB24 and the YCbCr layouts included, so the
        // table's cases are told apart by subtype, format type, size and target rectangle, not by
        // this field.
        info.bmiHeader.biBitCount = 32;
        type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    } else {
        VIDEOINFOHEADER info = {};
        info.AvgTimePerFrame = timePerFrame;
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = width;
        info.bmiHeader.biHeight = height;
        info.bmiHeader.biBitCount = 32;
        // SetFormat copies the block into memory the type owns, which lets the header be a local
        // that ends with this branch.
        type.SetFormat(reinterpret_cast<BYTE*>(&info), sizeof info);
    }
    return type;
}

// The type with its wave format block changed by edit.
template <class Edit>
CMediaType WithWave(CMediaType type, Edit edit)
{
    edit(*reinterpret_cast<WAVEFORMATEX*>(type.pbFormat));
    return type;
}

CMediaType AudioType(WORD formatTag, DWORD rate = 44100, WORD channels = 2, WORD bits = 16)
{
    return WithWave(PcmType(rate, channels, bits), [formatTag](WAVEFORMATEX& wave) { wave.wFormatTag = formatTag; });
}

// Subtypes built from a four-character code keep the code in the first field, low byte first, and
// share the rest of the GUID. So 0x32335237 reads 7, R, 3, 2, and the constant after it reads I,
// 4, 2, 0.
const GUID kSubtype7R32 = {0x32335237, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
const GUID kSubtypeI420 = {0x30323449, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

}  // namespace

// The type with its target rectangle set to the picture at left, top of width x height.
CMediaType WithTarget(CMediaType type, LONG left, LONG top, LONG width, LONG height)
{
    // The type came in by value, so the rectangle is written into this copy's block and the
    // caller's type stays as it was. The block must already hold the header that its format type
    // names, since it is cast without a check.
    RECT* target = type.formattype == FORMAT_VideoInfo2 ? &reinterpret_cast<VIDEOINFOHEADER2*>(type.pbFormat)->rcTarget
                                                        : &reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat)->rcTarget;
    *target = RECT{left, top, left + width, top + height};
    return type;
}

TEST_F(FilterFixture, VideoPinTakesRgbAndTheCaptureLayoutsAndRefusesTheRest)
{
    struct Case {
        const char* name;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"RGB32 VideoInfo", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 320, 240), S_OK},
        {"RGB32 VideoInfo2", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2, 320, -240), S_OK},
        {"RGB32 odd sizes", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 321, 239), S_OK},
        {"7R32 VideoInfo", VideoType(kSubtype7R32, FORMAT_VideoInfo, 16, 16), S_OK},
        {"7R32 VideoInfo2", VideoType(kSubtype7R32, FORMAT_VideoInfo2, 16, 16), S_OK},
        {"RGB24", VideoType(MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 320, 240), S_OK},
        {"RGB24 odd sizes, top-down", VideoType(MEDIASUBTYPE_RGB24, FORMAT_VideoInfo2, 321, -239), S_OK},
        {"YUY2", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 320, 240), S_OK},
        {"UYVY, negative height", VideoType(MEDIASUBTYPE_UYVY, FORMAT_VideoInfo2, 320, -240), S_OK},
        {"YUY2 odd height", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 320, 239), S_OK},
        {"YUY2 odd width", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 321, 240), E_FAIL},
        {"NV12", VideoType(MEDIASUBTYPE_NV12, FORMAT_VideoInfo2, 320, 240), S_OK},
        {"I420", VideoType(kSubtypeI420, FORMAT_VideoInfo, 320, 240), S_OK},
        {"IYUV", VideoType(MEDIASUBTYPE_IYUV, FORMAT_VideoInfo, 320, 240), S_OK},
        {"YV12", VideoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo2, 320, 240), S_OK},
        {"I420 odd width", VideoType(kSubtypeI420, FORMAT_VideoInfo, 321, 240), E_FAIL},
        {"NV12 odd height", VideoType(MEDIASUBTYPE_NV12, FORMAT_VideoInfo, 320, 241), E_FAIL},
        {"YV12 picture of odd height in a wider frame",
         WithTarget(VideoType(MEDIASUBTYPE_YV12, FORMAT_VideoInfo, 352, 288), 0, 0, 320, 239), E_FAIL},
        {"I420 picture in a wider frame", WithTarget(VideoType(kSubtypeI420, FORMAT_VideoInfo, 352, 288), 0, 0, 320, 240),
         S_OK},
        {"RGB24 picture past the frame's edge",
         WithTarget(VideoType(MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 320, 240), 8, 0, 320, 240), E_FAIL},
        {"ARGB32", VideoType(MEDIASUBTYPE_ARGB32, FORMAT_VideoInfo, 320, 240), E_FAIL},
        {"RGB565", VideoType(MEDIASUBTYPE_RGB565, FORMAT_VideoInfo, 320, 240), E_FAIL},
        {"YVYU", VideoType(MEDIASUBTYPE_YVYU, FORMAT_VideoInfo, 320, 240), E_FAIL},
        {"wave format", VideoType(MEDIASUBTYPE_RGB32, FORMAT_WaveFormatEx, 320, 240), E_FAIL},
        // Sizes no track can hold: none at all, or more than its 16 bits.
        {"RGB32 0x0", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 0, 0), E_FAIL},
        {"RGB32 no rows", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 320, 0), E_FAIL},
        {"RGB32 negative width", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, -320, 240), E_FAIL},
        {"YUY2 wider than 16 bits", VideoType(MEDIASUBTYPE_YUY2, FORMAT_VideoInfo, 65536 + 320, 2), E_FAIL},
        {"RGB32 taller than 16 bits", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo2, 2, -40000), E_FAIL},
        {"RGB24 empty picture in a frame",
         WithTarget(VideoType(MEDIASUBTYPE_RGB24, FORMAT_VideoInfo, 320, 240), 0, 0, 0, 240), S_OK},
        {"RGB32 1x1", VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 1, 1), S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pin(0)->CheckMediaType(&c.type), c.expected) << c.name;
        // A refused type has a reason for the trace; a taken one none.
        EXPECT_EQ(VideoTypeRefusal(c.type) == nullptr, c.expected == S_OK) << c.name;
    }

    CMediaType noBlock(&MEDIATYPE_Video);
    noBlock.SetSubtype(&MEDIASUBTYPE_RGB32);
    noBlock.SetFormatType(&FORMAT_VideoInfo2);
    EXPECT_EQ(Pin(0)->CheckMediaType(&noBlock), E_FAIL) << "a null format block";

    CMediaType shortBlock = VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 320, 240);
    shortBlock.cbFormat = 8;
    EXPECT_EQ(Pin(0)->CheckMediaType(&shortBlock), E_FAIL) << "a block too short for its format";
}

TEST_F(FilterFixture, AudioPinTakesPcmAndFloats)
{
    CMediaType pcm = AudioType(WAVE_FORMAT_PCM);
    CMediaType pcm8 = AudioType(WAVE_FORMAT_PCM, 8000, 1, 8);
    CMediaType adpcm = AudioType(2);
    CMediaType video = VideoType(MEDIASUBTYPE_RGB32, FORMAT_VideoInfo, 16, 16);
    EXPECT_EQ(Pin(1)->CheckMediaType(&pcm), S_OK);
    EXPECT_EQ(Pin(1)->CheckMediaType(&pcm8), S_OK);
    EXPECT_EQ(Pin(1)->CheckMediaType(&adpcm), E_FAIL);
    EXPECT_EQ(Pin(1)->CheckMediaType(&video), E_FAIL);

    // Six channels as splitters describe them: PCM in the extensible format.
    WAVEFORMATEXTENSIBLE extensible = {};
    std::memcpy(&extensible.Format, AudioType(WAVE_FORMAT_EXTENSIBLE, 48000, 6, 16).pbFormat, sizeof(WAVEFORMATEX));
    extensible.Format.cbSize = sizeof extensible - sizeof(WAVEFORMATEX);
    extensible.Samples.wValidBitsPerSample = 16;
    extensible.dwChannelMask = 0x3F;
    extensible.SubFormat = MEDIASUBTYPE_PCM;
    CMediaType sixChannels = AudioType(WAVE_FORMAT_EXTENSIBLE);
    sixChannels.SetFormat(reinterpret_cast<BYTE*>(&extensible), sizeof extensible);
    EXPECT_EQ(Pin(1)->CheckMediaType(&sixChannels), S_OK);
    extensible.SubFormat = MEDIASUBTYPE_IEEE_FLOAT;
    CMediaType sixteenBitFloats = AudioType(WAVE_FORMAT_EXTENSIBLE);
    sixteenBitFloats.SetFormat(reinterpret_cast<BYTE*>(&extensible), sizeof extensible);
    EXPECT_EQ(Pin(1)->CheckMediaType(&sixteenBitFloats), E_FAIL) << "floats of 16 bits";
    extensible.Format.wBitsPerSample = 32;
    extensible.Format.nBlockAlign = 6 * 4;
    extensible.Format.nAvgBytesPerSec = 48000 * 6 * 4;
    extensible.Samples.wValidBitsPerSample = 32;
    CMediaType floats = AudioType(WAVE_FORMAT_EXTENSIBLE);
    floats.SetFormat(reinterpret_cast<BYTE*>(&extensible), sizeof extensible);
    EXPECT_EQ(Pin(1)->CheckMediaType(&floats), S_OK) << "extensible floats";
    extensible.SubFormat = MEDIASUBTYPE_WAVE;
    CMediaType otherSubFormat = AudioType(WAVE_FORMAT_EXTENSIBLE);
    otherSubFormat.SetFormat(reinterpret_cast<BYTE*>(&extensible), sizeof extensible);
    EXPECT_EQ(Pin(1)->CheckMediaType(&otherSubFormat), E_FAIL) << "an extensible block of another sub-format";
    CMediaType shortExtensible = AudioType(WAVE_FORMAT_EXTENSIBLE);
    EXPECT_EQ(Pin(1)->CheckMediaType(&shortExtensible), E_FAIL) << "an extensible tag on a plain block";

    struct Case {
        const char* name;
        CMediaType type;
        HRESULT expected;
    } cases[] = {
        {"24-bit PCM", AudioType(WAVE_FORMAT_PCM, 48000, 2, 24), S_OK},
        {"32-bit PCM", AudioType(WAVE_FORMAT_PCM, 48000, 2, 32), S_OK},
        {"32-bit float", AudioType(WAVE_FORMAT_IEEE_FLOAT, 48000, 2, 32), S_OK},
        {"64-bit float", AudioType(WAVE_FORMAT_IEEE_FLOAT, 48000, 2, 64), E_FAIL},
        {"ADPCM", AudioType(2), E_FAIL},
        // What the export cannot write is refused here, not found out in mid-run.
        {"12-bit PCM", AudioType(WAVE_FORMAT_PCM, 44100, 2, 12), E_FAIL},
        {"20-bit PCM", AudioType(WAVE_FORMAT_PCM, 44100, 1, 20), E_FAIL},
        {"16-bit float", AudioType(WAVE_FORMAT_IEEE_FLOAT, 44100, 2, 16), E_FAIL},
        {"no channels", AudioType(WAVE_FORMAT_PCM, 44100, 0, 16), E_FAIL},
        {"0 Hz", AudioType(WAVE_FORMAT_PCM, 0, 2, 16), E_FAIL},
        {"block size of another layout", WithWave(AudioType(WAVE_FORMAT_PCM), [](WAVEFORMATEX& w) { w.nBlockAlign = 2; }),
         E_FAIL},
        {"byte rate of another rate",
         WithWave(AudioType(WAVE_FORMAT_PCM), [](WAVEFORMATEX& w) { w.nAvgBytesPerSec = 48000 * 4; }), E_FAIL},
        {"mono 8-bit 8 kHz", AudioType(WAVE_FORMAT_PCM, 8000, 1, 8), S_OK},
        {"eight channels 96 kHz", AudioType(WAVE_FORMAT_PCM, 96000, 8, 16), S_OK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Pin(1)->CheckMediaType(&c.type), c.expected) << c.name;
        EXPECT_EQ(AudioTypeRefusal(c.type) == nullptr, c.expected == S_OK) << c.name;
    }
}

TEST_F(FilterFixture, TwoPinsThatProposeNoTypes)
{
    EXPECT_EQ(m_filter->GetPinCount(), 2);
    EXPECT_NE(Pin(0), nullptr);
    EXPECT_NE(Pin(1), nullptr);
    // An index on either side of the two pins gives null, not an error or a wrapped index.
    EXPECT_EQ(Pin(2), nullptr);
    EXPECT_EQ(Pin(-1), nullptr);
    EXPECT_STREQ(Pin(0)->Name(), L"Video In");
    EXPECT_STREQ(Pin(1)->Name(), L"Audio In");
    for (int n = 0; n < 2; ++n) {
        IEnumMediaTypes* types = nullptr;
        ASSERT_EQ(Pin(n)->EnumMediaTypes(&types), S_OK);
        AM_MEDIA_TYPE* type = nullptr;
        // Starts at a value other than zero, so that the zero checked below proves Next wrote the
        // count. S_FALSE says that fewer types came than were asked for.
        ULONG fetched = 7;
        EXPECT_EQ(types->Next(1, &type, &fetched), S_FALSE);
        EXPECT_EQ(fetched, 0u);
        types->Release();
    }
}

TEST_F(FilterFixture, FileNameRoundTripsAndTooLongANameIsRefused)
{
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(m_filter->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    ASSERT_EQ(sink->SetFileName(L"C:\\out\\movie.3gp", nullptr), S_OK);
    // 300 characters are more than the 260 of MAX_PATH. The good name is set first, so the check
    // further down can show that a refusal changes nothing.
    std::wstring tooLong(300, L'x');
    EXPECT_EQ(sink->SetFileName(tooLong.c_str(), nullptr), HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE));

    LPOLESTR name = nullptr;
    AM_MEDIA_TYPE type;
    // Filled with a pattern beforehand, so that comparing equal to zero shows GetCurFile cleared
    // the whole structure.
    std::memset(&type, 0xCD, sizeof type);
    ASSERT_EQ(sink->GetCurFile(&name, &type), S_OK);
    EXPECT_STREQ(name, L"C:\\out\\movie.3gp") << "the refused name left the old one";
    // GetCurFile allocates the string with the COM task allocator, and the caller frees it.
    CoTaskMemFree(name);
    AM_MEDIA_TYPE zero = {};
    EXPECT_EQ(std::memcmp(&type, &zero, sizeof type), 0);
    sink->Release();
}

// Names beyond any ANSI code page come back exactly as given, and so reach the file.
TEST_F(FilterFixture, FileNameOutsideTheAnsiCodePageRoundTrips)
{
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(m_filter->NonDelegatingQueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    const wchar_t* const given = L"C:\\\u65E5\u672C\\\u2603 emoji\U0001F3B5.3gp";
    ASSERT_EQ(sink->SetFileName(given, nullptr), S_OK);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_STREQ(name, given);
    CoTaskMemFree(name);
    const wchar_t loneSurrogate[] = {L'C', L':', L'\\', 0xD800, L'.', L'3', L'g', L'p', 0};
    EXPECT_EQ(sink->SetFileName(loneSurrogate, nullptr), HRESULT_FROM_WIN32(ERROR_INVALID_NAME));
    sink->Release();
}

TEST_F(FilterFixture, StreamTimeBeforeAnyConnectionIsTheAudioPins)
{
    IExportStreamTime* time = nullptr;
    ASSERT_EQ(m_filter->NonDelegatingQueryInterface(IID_IExportStreamTime, reinterpret_cast<void**>(&time)), S_OK);
    // A negative start shows that the 0.0 below was written by the call.
    double seconds = -1.0;
    EXPECT_EQ(time->GetStreamTime(&seconds), S_OK);
    EXPECT_EQ(seconds, 0.0);
    IUnknown* fromTime = nullptr;
    IUnknown* fromAudioPin = nullptr;
    time->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromTime));
    Pin(1)->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromAudioPin));
    // COM identity: two interfaces belong to one object when their IUnknown pointers are equal.
    // The filter thus hands out the audio pin's own interface, not one of its own.
    EXPECT_EQ(fromTime, fromAudioPin);
    fromTime->Release();
    fromAudioPin->Release();
    time->Release();
}

TEST_F(FilterFixture, ReceiveOutsideARunIsRefused)
{
    CMediaType pcm = AudioType(WAVE_FORMAT_PCM);
    ASSERT_EQ(Pin(1)->CheckMediaType(&pcm), S_OK);
    IMemAllocator* allocator = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_MemoryAllocator, nullptr, CLSCTX_INPROC_SERVER, IID_IMemAllocator,
                               reinterpret_cast<void**>(&allocator)),
              S_OK);
    // One buffer of 4096 bytes, with no alignment need and no prefix. The properties have to be
    // set before Commit, and GetBuffer fails on an allocator that is not committed.
    ALLOCATOR_PROPERTIES wanted = {1, 4096, 1, 0};
    ALLOCATOR_PROPERTIES actual;
    allocator->SetProperties(&wanted, &actual);
    allocator->Commit();
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    sample->SetActualDataLength(4096);
    IMemInputPin* input = nullptr;
    Pin(1)->QueryInterface(IID_IMemInputPin, reinterpret_cast<void**>(&input));
    // The type was checked but the pin never connected and the filter never left the stopped
    // state, so the sample must be turned away with the state error.
    EXPECT_EQ(input->Receive(sample), VFW_E_WRONG_STATE) << "the stopped filter takes no samples";
    input->Release();
    // The sample goes back to the allocator before Decommit, which can free its memory only once
    // no buffer is out.
    sample->Release();
    allocator->Decommit();
    allocator->Release();
}

// Frames the exporter leaves out reach the host as an event with their count, before
// EC_COMPLETE, and the run completes. No pin lets such frames through, so the test
// changes the engine's format under the track itself.
TEST_F(FilterFixture, FramesTheExporterLeftOutReachTheGraphAsAnEvent)
{
    IGraphBuilder* graph = nullptr;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphBuilder,
                               reinterpret_cast<void**>(&graph)),
              S_OK);
    constexpr LONG kWidth = 32;
    constexpr LONG kHeight = 16;
    CHandFedSource* source = nullptr;
    IBaseFilter* sourceFilter = CHandFedSource::Create(VideoType(MEDIASUBTYPE_RGB32, 32, kWidth, kHeight),
                                                       kWidth * kHeight * 4, &source);
    ASSERT_NE(sourceFilter, nullptr);
    ASSERT_EQ(graph->AddFilter(sourceFilter, L"Hand-fed"), S_OK);
    ASSERT_EQ(graph->AddFilter(m_filter, L"Export"), S_OK);
    std::vector<uint8_t> raw = RawCodecsBlock();
    ASSERT_EQ(m_filter->SetExporterSettings(raw.data(), static_cast<DWORD>(raw.size())), S_OK);
    char folder[MAX_PATH];
    GetTempPathA(MAX_PATH, folder);
    const std::string path = std::string(folder) + "qt3gp-left-out.3gp";
    ASSERT_EQ(m_filter->SetFileName(std::wstring(path.begin(), path.end()).c_str(), nullptr), S_OK);
    IPin* out = nullptr;
    ASSERT_EQ(sourceFilter->FindPin(L"Out", &out), S_OK);
    ASSERT_EQ(graph->ConnectDirect(out, Pin(0), nullptr), S_OK);
    IMediaControl* control = nullptr;
    IMediaEvent* events = nullptr;
    graph->QueryInterface(IID_IMediaControl, reinterpret_cast<void**>(&control));
    graph->QueryInterface(IID_IMediaEvent, reinterpret_cast<void**>(&events));
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    // The exporter opens the file once the track is described.
    for (int i = 0; i < 500 && GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
        Sleep(10);
    std::vector<BYTE> frame(kWidth * kHeight * 4, 0x40);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(source->Send(frame, n * kTestFrameTime, (n + 1) * kTestFrameTime), S_OK);
    VideoFormat narrower;
    narrower.width = kWidth / 2;
    narrower.height = kHeight;
    narrower.frameRate = 25.0;
    narrower.pixelFormat = kPixelFormatRgb32;
    m_filter->GetEngine()->SetVideoFormat(narrower);
    for (int n = 3; n < 5; ++n)
        EXPECT_EQ(source->Send(frame, n * kTestFrameTime, (n + 1) * kTestFrameTime), S_OK);
    EXPECT_EQ(source->EndOfStream(), S_OK);

    std::vector<long> codes;
    LONG_PTR leftOutFrames = -1, leftOutBuffers = -1;
    for (const DWORD begin = GetTickCount(); GetTickCount() - begin < 20000;) {
        long code;
        LONG_PTR first, second;
        if (events->GetEvent(&code, &first, &second, 50) != S_OK)
            continue;
        if (code == EC_QT3GP_SAMPLES_LEFT_OUT || code == EC_COMPLETE || code == EC_ERRORABORT)
            codes.push_back(code);
        if (code == EC_QT3GP_SAMPLES_LEFT_OUT) {
            leftOutFrames = first;
            leftOutBuffers = second;
        }
        events->FreeEventParams(code, first, second);
        if (code == EC_COMPLETE || code == EC_ERRORABORT)
            break;
    }
    EXPECT_EQ(control->Stop(), S_OK);
    EXPECT_EQ(codes, (std::vector<long>{EC_QT3GP_SAMPLES_LEFT_OUT, EC_COMPLETE}));
    EXPECT_EQ(leftOutFrames, 2);
    EXPECT_EQ(leftOutBuffers, 0);
    events->Release();
    control->Release();
    out->Release();
    graph->Release();
    sourceFilter->Release();
    DeleteFileA(path.c_str());
}
