// What hosts and graph managers rely on from any sink filter before a graph is built,
// as Windows' renderers and file writers answer: aggregation, pin enumeration and
// lookup, pin information, the state machine without connections, seeking with
// nothing upstream, the renderer flag and the file sink. The filter comes from the
// module's class factory.
#include <gtest/gtest.h>
#include <dshow.h>

#include <cstring>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/ExportModule.h"

namespace {

LONG RefCount(IUnknown* object)
{
    object->AddRef();
    return static_cast<LONG>(object->Release());
}

// An outer object that answers every query with itself and counts its references.
class COuter : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID, void** ppv) override
    {
        *ppv = this;
        AddRef();
        return S_OK;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return static_cast<ULONG>(++m_refs); }
    STDMETHODIMP_(ULONG) Release() override { return static_cast<ULONG>(--m_refs); }
    LONG m_refs = 1;
};

class SinkFilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, m_filter.OutVoid()), S_OK);
    }
    void TearDown() override
    {
        m_filter.Reset();
        CoUninitialize();
    }

    CComRef<IBaseFilter> m_filter;
};

}  // namespace

// Aggregated, the filter hands out its inner IUnknown only; that one counts its own
// references, and every other interface delegates to the outer object.
TEST_F(SinkFilterTest, AggregatesBehindAnOuterObject)
{
    CComRef<IClassFactory> factory;
    ASSERT_EQ(ModuleClassObject(CLSID_Qt3gpExportFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    COuter outer;
    IUnknown* inner = nullptr;
    ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
    ASSERT_NE(inner, nullptr);
    EXPECT_NE(inner, static_cast<IUnknown*>(&outer));
    EXPECT_EQ(outer.m_refs, 1);
    EXPECT_EQ(RefCount(inner), 1);

    IUnknown* again = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&again)), S_OK);
    EXPECT_EQ(again, inner);
    again->Release();

    IBaseFilter* filter = nullptr;
    ASSERT_EQ(inner->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&filter)), S_OK);
    EXPECT_EQ(outer.m_refs, 2) << "the interface counts on the outer object";
    IUnknown* identity = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
    EXPECT_EQ(identity, static_cast<IUnknown*>(&outer));
    identity->Release();
    IFileSinkFilter* sink = nullptr;
    ASSERT_EQ(filter->QueryInterface(IID_IFileSinkFilter, reinterpret_cast<void**>(&sink)), S_OK);
    EXPECT_EQ(static_cast<IUnknown*>(sink), static_cast<IUnknown*>(&outer)) << "asked of the outer object";
    sink->Release();
    IUnknown* none = reinterpret_cast<IUnknown*>(0x1);
    EXPECT_EQ(inner->QueryInterface(IID_IVideoWindow, reinterpret_cast<void**>(&none)), E_NOINTERFACE);
    EXPECT_EQ(none, nullptr);
    filter->Release();
    EXPECT_EQ(outer.m_refs, 1);
    EXPECT_EQ(inner->Release(), 0u);
    EXPECT_EQ(outer.m_refs, 1);
}

// IEnumPins as Windows answers it, over the two pins; FindPin by exact name.
TEST_F(SinkFilterTest, EnumeratesAndFindsItsPins)
{
    EXPECT_EQ(m_filter->EnumPins(nullptr), E_POINTER);
    CComRef<IEnumPins> pins;
    ASSERT_EQ(m_filter->EnumPins(pins.Out()), S_OK);
    IPin* got[3] = {};
    EXPECT_EQ(pins->Next(1, nullptr, nullptr), E_POINTER);
    EXPECT_EQ(pins->Next(2, got, nullptr), E_INVALIDARG);
    ULONG count = 9;
    ASSERT_EQ(pins->Next(3, got, &count), S_FALSE);
    ASSERT_EQ(count, 2u);
    const wchar_t* names[] = {L"Video In", L"Audio In"};
    for (ULONG n = 0; n < count; ++n) {
        CComRef<IPin> found;
        ASSERT_EQ(m_filter->FindPin(names[n], found.Out()), S_OK);
        EXPECT_EQ(found.Get(), got[n]) << "FindPin answers the enumerated pin";
        LPWSTR id = nullptr;
        ASSERT_EQ(got[n]->QueryId(&id), S_OK);
        EXPECT_STREQ(id, names[n]);
        CoTaskMemFree(id);
        got[n]->Release();
    }
    EXPECT_EQ(pins->Next(1, got, &count), S_FALSE);
    EXPECT_EQ(count, 0u);

    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(3), S_FALSE);
    EXPECT_EQ(pins->Skip(2), S_OK) << "a skip past the end moved nothing";
    EXPECT_EQ(pins->Skip(1), S_FALSE);
    EXPECT_EQ(pins->Reset(), S_OK);
    EXPECT_EQ(pins->Skip(1), S_OK);
    CComRef<IEnumPins> clone;
    ASSERT_EQ(pins->Clone(clone.Out()), S_OK);
    ASSERT_EQ(clone->Next(1, got, nullptr), S_OK);
    CComRef<IPin> audio(got[0]);
    LPWSTR id = nullptr;
    ASSERT_EQ(audio->QueryId(&id), S_OK);
    EXPECT_STREQ(id, L"Audio In") << "a clone starts where its original stood";
    CoTaskMemFree(id);

    CComRef<IPin> none;
    EXPECT_EQ(m_filter->FindPin(L"video in", none.Out()), VFW_E_NOT_FOUND);
    EXPECT_FALSE(none);
    EXPECT_EQ(m_filter->FindPin(L"Video Input", none.Out()), VFW_E_NOT_FOUND);
    EXPECT_EQ(m_filter->FindPin(nullptr, none.Out()), E_POINTER);
    EXPECT_EQ(m_filter->FindPin(L"Video In", nullptr), E_POINTER);
}

// Each pin names its filter, itself and its direction, and unconnected says so.
TEST_F(SinkFilterTest, PinsDescribeThemselvesAndTheirMissingPeer)
{
    for (const wchar_t* name : {L"Video In", L"Audio In"}) {
        SCOPED_TRACE(testing::Message() << (name[0] == L'V' ? "video pin" : "audio pin"));
        CComRef<IPin> pin;
        ASSERT_EQ(m_filter->FindPin(name, pin.Out()), S_OK);
        PIN_INFO info = {};
        ASSERT_EQ(pin->QueryPinInfo(&info), S_OK);
        EXPECT_EQ(info.pFilter, m_filter.Get());
        EXPECT_STREQ(info.achName, name);
        EXPECT_EQ(info.dir, PINDIR_INPUT);
        info.pFilter->Release();
        PIN_DIRECTION direction = PINDIR_OUTPUT;
        EXPECT_EQ(pin->QueryDirection(&direction), S_OK);
        EXPECT_EQ(direction, PINDIR_INPUT);
        EXPECT_EQ(pin->QueryPinInfo(nullptr), E_POINTER);
        EXPECT_EQ(pin->QueryDirection(nullptr), E_POINTER);
        ULONG count = 0;
        EXPECT_EQ(pin->QueryInternalConnections(nullptr, &count), E_NOTIMPL);

        IPin* peer = reinterpret_cast<IPin*>(0x1);
        EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
        EXPECT_EQ(peer, nullptr);
        AM_MEDIA_TYPE type;
        std::memset(&type, 0xCC, sizeof type);
        EXPECT_EQ(pin->ConnectionMediaType(&type), VFW_E_NOT_CONNECTED);
        AM_MEDIA_TYPE zero = {};
        EXPECT_EQ(std::memcmp(&type, &zero, sizeof type), 0);
        EXPECT_EQ(pin->Disconnect(), S_FALSE);

        CComRef<IEnumMediaTypes> types;
        ASSERT_EQ(pin->EnumMediaTypes(types.Out()), S_OK);
        AM_MEDIA_TYPE* offered[2] = {};
        EXPECT_EQ(types->Next(1, offered, nullptr), S_FALSE) << "the pins propose no types";
        EXPECT_EQ(types->Next(2, offered, nullptr), E_INVALIDARG);
        EXPECT_EQ(types->Skip(1), S_FALSE);
        CComRef<IMemInputPin> input = pin.As<IMemInputPin>(IID_IMemInputPin);
        ASSERT_TRUE(input);
        EXPECT_EQ(input->ReceiveCanBlock(), S_OK) << "a sample may wait for the export";
        ALLOCATOR_PROPERTIES wanted;
        EXPECT_EQ(input->GetAllocatorRequirements(&wanted), E_NOTIMPL);
    }
}

// Without connections the filter walks every state change at once; the renderer flag
// makes the graph wait for its completion.
TEST_F(SinkFilterTest, ChangesStateWithoutConnectionsAndIsARenderer)
{
    struct Step {
        HRESULT (*change)(IBaseFilter*);
        FILTER_STATE state;
    } steps[] = {
        {[](IBaseFilter* f) { return f->Pause(); }, State_Paused},
        {[](IBaseFilter* f) { return f->Run(0); }, State_Running},
        {[](IBaseFilter* f) { return f->Pause(); }, State_Paused},
        {[](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
        {[](IBaseFilter* f) { return f->Run(0); }, State_Running},
        {[](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
        {[](IBaseFilter* f) { return f->Stop(); }, State_Stopped},
    };
    FILTER_STATE state = State_Running;
    ASSERT_EQ(m_filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    EXPECT_EQ(m_filter->GetState(0, nullptr), E_POINTER);
    for (const Step& step : steps) {
        EXPECT_EQ(step.change(m_filter.Get()), S_OK);
        ASSERT_EQ(m_filter->GetState(0, &state), S_OK);
        EXPECT_EQ(state, step.state);
    }

    CComRef<IAMFilterMiscFlags> flags = m_filter.As<IAMFilterMiscFlags>(IID_IAMFilterMiscFlags);
    ASSERT_TRUE(flags);
    EXPECT_EQ(flags->GetMiscFlags(), static_cast<ULONG>(AM_FILTER_MISC_FLAGS_IS_RENDERER));
    CComRef<IReferenceClock> clock;
    EXPECT_EQ(m_filter->GetSyncSource(clock.Out()), S_OK);
    EXPECT_FALSE(clock) << "no clock until the graph gives one";
}

// Seeking passes upstream; with nothing upstream it fails, and keeps failing, without
// harm.
TEST_F(SinkFilterTest, SeekingWithNothingConnectedFails)
{
    CComRef<IMediaSeeking> seeking = m_filter.As<IMediaSeeking>(IID_IMediaSeeking);
    ASSERT_TRUE(seeking);
    DWORD capabilities = 0;
    EXPECT_EQ(seeking->GetCapabilities(&capabilities), VFW_E_NOT_CONNECTED);
    LONGLONG duration = 0;
    EXPECT_EQ(seeking->GetDuration(&duration), VFW_E_NOT_CONNECTED);
    LONGLONG position = 0;
    EXPECT_EQ(seeking->SetPositions(&position, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning),
              VFW_E_NOT_CONNECTED);
    CComRef<IMediaPosition> media = m_filter.As<IMediaPosition>(IID_IMediaPosition);
    ASSERT_TRUE(media);
    REFTIME length = 0;
    EXPECT_EQ(media->get_Duration(&length), VFW_E_NOT_CONNECTED);
}

// IFileSinkFilter2: the name kept as given, the media type ignored and answered empty,
// overwriting the only mode besides none.
TEST_F(SinkFilterTest, FileSinkKeepsItsNameAndMode)
{
    CComRef<IFileSinkFilter2> sink = m_filter.As<IFileSinkFilter2>(IID_IFileSinkFilter2);
    ASSERT_TRUE(sink);
    LPOLESTR name = nullptr;
    ASSERT_EQ(sink->GetCurFile(&name, nullptr), S_OK);
    EXPECT_STREQ(name, L"") << "no name before one is set";
    CoTaskMemFree(name);
    EXPECT_EQ(sink->SetFileName(nullptr, nullptr), E_POINTER);
    AM_MEDIA_TYPE type = {};
    type.majortype = MEDIATYPE_Video;
    ASSERT_EQ(sink->SetFileName(L"C:\\out\\clip.3gp", &type), S_OK);
    AM_MEDIA_TYPE answered;
    std::memset(&answered, 0xCC, sizeof answered);
    ASSERT_EQ(sink->GetCurFile(&name, &answered), S_OK);
    EXPECT_STREQ(name, L"C:\\out\\clip.3gp");
    CoTaskMemFree(name);
    AM_MEDIA_TYPE zero = {};
    EXPECT_EQ(std::memcmp(&answered, &zero, sizeof answered), 0);
    EXPECT_EQ(sink->GetCurFile(nullptr, nullptr), E_POINTER);

    DWORD mode = 0;
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, static_cast<DWORD>(AM_FILE_OVERWRITE));
    EXPECT_EQ(sink->SetMode(0), S_OK);
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u);
    EXPECT_EQ(sink->SetMode(2), E_INVALIDARG);
    ASSERT_EQ(sink->GetMode(&mode), S_OK);
    EXPECT_EQ(mode, 0u) << "a refused mode leaves the old one";
    EXPECT_EQ(sink->GetMode(nullptr), E_POINTER);
    CComRef<IFileSinkFilter> plain = m_filter.As<IFileSinkFilter>(IID_IFileSinkFilter);
    EXPECT_EQ(static_cast<IUnknown*>(plain.Get()), static_cast<IUnknown*>(sink.Get()))
        << "one file sink behind both IIDs";
}
