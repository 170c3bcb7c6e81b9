// CBaseFilter on its own: interfaces, graph membership and events, the state machine
// with pin activation, and the reference clock.
#include <gtest/gtest.h>

#include <vector>

#include "platform/directshow/ComRef.h"
#include "tests/platform/directshow/PlainFilter.h"
#include "tests/support/ComEnvironment.h"
#include "tools/testsource/TestSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// One recorded Notify call. Both parameters stay raw LONG_PTRs, so a test can compare plain
// numbers and pointer values alike.
struct Event {
    long code;
    LONG_PTR first;
    LONG_PTR second;
};

// Enough of a graph to join: it takes events and nothing else.
class CEventGraph : public IFilterGraph, public IMediaEventSink {
public:
    // Both bases derive from IUnknown, so a direct cast to it would be ambiguous. IUnknown is
    // answered through the IFilterGraph base, which gives the object one identity whichever
    // interface is asked.
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFilterGraph)
            *ppv = static_cast<IFilterGraph*>(this);
        else if (riid == IID_IMediaEventSink)
            *ppv = static_cast<IMediaEventSink*>(this);
        else
            *ppv = nullptr;
        if (*ppv == nullptr)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    // These only count and never delete, because the graph lives on the test's stack. The count
    // starts at 1 for the test itself, so reading 1 later means nobody else holds a reference.
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }

    STDMETHODIMP AddFilter(IBaseFilter*, LPCWSTR) override { return E_NOTIMPL; }
    STDMETHODIMP RemoveFilter(IBaseFilter*) override { return E_NOTIMPL; }
    STDMETHODIMP EnumFilters(IEnumFilters**) override { return E_NOTIMPL; }
    STDMETHODIMP FindFilterByName(LPCWSTR, IBaseFilter**) override { return E_NOTIMPL; }
    STDMETHODIMP ConnectDirect(IPin*, IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    STDMETHODIMP Reconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP Disconnect(IPin*) override { return E_NOTIMPL; }
    STDMETHODIMP SetDefaultSyncSource() override { return E_NOTIMPL; }

    // Stores events in arrival order, so a test can index them by the order of its NotifyEvent
    // calls.
    STDMETHODIMP Notify(long code, LONG_PTR first, LONG_PTR second) override
    {
        events.push_back({code, first, second});
        return S_OK;
    }

    ULONG references = 1;
    std::vector<Event> events;
};

// Takes the first counted reference to a newly created filter. The raw pointer owns nothing, so
// callers keep it only to reach the members of the test class, and only while a counted reference
// is alive.
CComRef<IBaseFilter> Hold(CPlainFilter* filter)
{
    CComRef<IBaseFilter> held;
    filter->NonDelegatingQueryInterface(IID_IBaseFilter, held.OutVoid());
    return held;
}

}  // namespace

TEST(BaseFilter, AnswersItsInterfacesAsOneObject)
{
    CPlainFilter* plain = new CPlainFilter(1);
    CComRef<IBaseFilter> filter = Hold(plain);
    const IID* ids[] = {&IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup, &IID_IUnknown};
    CComRef<IUnknown> identity;
    // COM identity rests on IUnknown: every interface of one object must lead back to this same
    // pointer.
    ASSERT_EQ(filter->QueryInterface(IID_IUnknown, identity.OutVoid()), S_OK);
    for (const IID* id : ids) {
        CComRef<IUnknown> answer;
        ASSERT_EQ(filter->QueryInterface(*id, answer.OutVoid()), S_OK);
        // Going out through the interface and back to IUnknown shows that each one reaches the
        // same object, not a helper with an identity of its own.
        CComRef<IUnknown> back;
        ASSERT_EQ(answer->QueryInterface(IID_IUnknown, back.OutVoid()), S_OK);
        EXPECT_EQ(back.Get(), identity.Get());
    }
    CComRef<IStream> none;
    EXPECT_EQ(filter->QueryInterface(IID_IStream, none.OutVoid()), E_NOINTERFACE);

    CLSID clsid = GUID_NULL;
    EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CPlainFilter::kClsid);
    LPWSTR vendor = nullptr;
    EXPECT_EQ(filter->QueryVendorInfo(&vendor), E_NOTIMPL);
    // Without setup data there is nothing for the filter mapper.
    CComRef<IAMovieSetup> setup = filter.As<IAMovieSetup>(IID_IAMovieSetup);
    EXPECT_EQ(setup->Register(), S_FALSE);
    EXPECT_EQ(setup->Unregister(), S_FALSE);
}

TEST(BaseFilter, JoinsAGraphAndSendsItsEvents)
{
    CPlainFilter* plain = new CPlainFilter(1);
    CComRef<IBaseFilter> filter = Hold(plain);
    // No graph has been joined yet, so there is no sink to take the event.
    EXPECT_EQ(plain->NotifyEvent(EC_COMPLETE, S_OK, 0), VFW_E_NOT_IN_GRAPH);

    CEventGraph graph;
    ASSERT_EQ(filter->JoinFilterGraph(&graph, L"Joined Name"), S_OK);
    // The graph owns the filter, so the filter holds no reference to it.
    EXPECT_EQ(graph.references, 1u);
    FILTER_INFO info;
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"Joined Name");
    EXPECT_EQ(info.pGraph, static_cast<IFilterGraph*>(&graph));
    // QueryFilterInfo hands out the graph with a reference added, and the caller must give it
    // back.
    info.pGraph->Release();

    EXPECT_EQ(plain->NotifyEvent(EC_COMPLETE, S_OK, 0), S_OK);
    // An event other than EC_COMPLETE passes through with both parameters untouched, here 7 and 9.
    EXPECT_EQ(plain->NotifyEvent(EC_USER + 3, 7, 9), S_OK);
    ASSERT_EQ(graph.events.size(), 2u);
    EXPECT_EQ(graph.events[0].code, EC_COMPLETE);
    // EC_COMPLETE names the filter that sends it.
    EXPECT_EQ(graph.events[0].second, reinterpret_cast<LONG_PTR>(filter.Get()));
    EXPECT_EQ(graph.events[1].first, 7);
    EXPECT_EQ(graph.events[1].second, 9);

    // A null graph means leaving. The name goes too, and NotifyEvent fails again as it did before
    // joining.
    ASSERT_EQ(filter->JoinFilterGraph(nullptr, nullptr), S_OK);
    ASSERT_EQ(filter->QueryFilterInfo(&info), S_OK);
    EXPECT_EQ(info.pGraph, nullptr);
    EXPECT_EQ(info.achName[0], L'\0');
    EXPECT_EQ(plain->NotifyEvent(EC_COMPLETE, S_OK, 0), VFW_E_NOT_IN_GRAPH);
}

TEST(BaseFilter, StateChangesActivateOnlyConnectedPins)
{
    // The test source supplies real output pins to connect to. Input pins 0 and 1 get connected
    // while pin 2 stays free, as the control that must never be activated.
    TestSourceConfig config;
    CComRef<IBaseFilter> source;
    ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
    CComRef<IPin> videoOut;
    CComRef<IPin> audioOut;
    ASSERT_EQ(source->FindPin(L"Video Out", videoOut.Out()), S_OK);
    ASSERT_EQ(source->FindPin(L"Audio Out", audioOut.Out()), S_OK);
    CPlainFilter* plain = new CPlainFilter(3);
    CComRef<IBaseFilter> filter = Hold(plain);
    // The null media type leaves the choice of format to the two pins.
    ASSERT_EQ(videoOut->Connect(static_cast<IPin*>(plain->Pin(0)), nullptr), S_OK);
    ASSERT_EQ(audioOut->Connect(static_cast<IPin*>(plain->Pin(1)), nullptr), S_OK);

    FILTER_STATE state;
    ASSERT_EQ(filter->Pause(), S_OK);
    // Pausing twice must not activate the pins twice; the count below stays at 1.
    ASSERT_EQ(filter->Pause(), S_OK);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    EXPECT_EQ(plain->Pin(0)->activations, 1);
    EXPECT_EQ(plain->Pin(2)->activations, 0);
    ASSERT_EQ(filter->Run(0), S_OK);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // Going from paused to running activates nothing, since Pause has already done it.
    EXPECT_EQ(plain->Pin(0)->activations, 1);
    ASSERT_EQ(filter->Stop(), S_OK);
    EXPECT_EQ(plain->Pin(1)->deactivations, 1);
    EXPECT_EQ(plain->Pin(2)->deactivations, 0);
    // Run from stopped passes through Pause.
    ASSERT_EQ(filter->Run(0), S_OK);
    // One activation came from the first Pause and one from this Run, which makes 2. Without the
    // implied Pause the count would still be 1.
    EXPECT_EQ(plain->Pin(0)->activations, 2);
    ASSERT_EQ(filter->Stop(), S_OK);

    // A pin that cannot start keeps the filter stopped, with no other pin left started.
    plain->Pin(1)->activeAnswer = E_OUTOFMEMORY;
    EXPECT_EQ(filter->Pause(), E_OUTOFMEMORY);
    EXPECT_EQ(filter->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    // Pin 0 starts for the third time before pin 1 refuses, and is then stopped again. Its
    // deactivations are therefore 3: two from the Stop calls and one from undoing this failed
    // Pause.
    EXPECT_EQ(plain->Pin(0)->activations, 3);
    EXPECT_EQ(plain->Pin(0)->deactivations, 3);

    // IPin::Disconnect clears only the side it is called on, so both ends need the call. A
    // connected pin holds a reference to its peer, and leaving either side connected would keep
    // the filters alive. The failed Pause has left the filter stopped, as disconnecting requires.
    videoOut->Disconnect();
    audioOut->Disconnect();
    static_cast<IPin*>(plain->Pin(0))->Disconnect();
    static_cast<IPin*>(plain->Pin(1))->Disconnect();
}

TEST(BaseFilter, StreamTimeRunsFromTheStartGivenToRun)
{
    // With no pins there is nothing to activate, so only the clock and the start time decide the
    // result.
    CPlainFilter* plain = new CPlainFilter(0);
    CComRef<IBaseFilter> filter = Hold(plain);
    REFERENCE_TIME time = 0;
    EXPECT_EQ(plain->StreamTime(time), VFW_E_NO_CLOCK);

    CComRef<IReferenceClock> clock;
    ASSERT_EQ(CoCreateInstance(CLSID_SystemClock, nullptr, CLSCTX_INPROC_SERVER, IID_IReferenceClock, clock.OutVoid()),
              S_OK);
    ASSERT_EQ(filter->SetSyncSource(clock.Get()), S_OK);
    CComRef<IReferenceClock> held;
    ASSERT_EQ(filter->GetSyncSource(held.Out()), S_OK);
    EXPECT_EQ(held.Get(), clock.Get());
    REFERENCE_TIME now = 0;
    // GetTime may answer S_FALSE when the time has not moved since the last call, so any success
    // code is accepted.
    ASSERT_TRUE(SUCCEEDED(clock->GetTime(&now)));
    // Reference time counts in units of 100 ns, so 10000000 is one second.
    const REFERENCE_TIME start = now + 10000000;
    ASSERT_EQ(filter->Run(start), S_OK);
    ASSERT_EQ(plain->StreamTime(time), S_OK);
    // A second ahead of the clock, give or take a busy machine.
    EXPECT_LT(time, 0);
    // Stream time is the clock minus the start. Read at once it is now - (now + 10000000), about
    // -10000000, and it climbs towards zero as time passes. The window allows for almost a second
    // of delay.
    EXPECT_GT(time, -20000000);
    ASSERT_EQ(filter->Stop(), S_OK);
    ASSERT_EQ(filter->SetSyncSource(nullptr), S_OK);
    // Having no clock is not an error here: the call succeeds and hands back null.
    EXPECT_EQ(filter->GetSyncSource(held.Out()), S_OK);
    EXPECT_EQ(held.Get(), nullptr);
}
