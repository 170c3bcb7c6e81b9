// Pin connection, pin information and the input pin's streaming checks, with the test
// source's output pins connected straight to a plain filter's input pins.
#include <gtest/gtest.h>

#include "platform/directshow/ComRef.h"
#include "tests/platform/directshow/PlainFilter.h"
#include "tests/support/ComEnvironment.h"
#include "tools/testsource/TestSource.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// Gives each test a fresh test source with a video and an audio output pin, and a plain filter
// with two input pins. Nothing is connected at the start; videoType and audioType hold what the
// source's streams offer under the same configuration.
class PinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CTestSource::Create(config, source.Out()), S_OK);
        ASSERT_EQ(source->FindPin(L"Video Out", videoOut.Out()), S_OK);
        ASSERT_EQ(source->FindPin(L"Audio Out", audioOut.Out()), S_OK);
        plain = new CPlainFilter(2);
        // filter holds the reference that keeps the object alive. plain is an uncounted pointer to
        // the same object, kept to reach members that IBaseFilter does not expose.
        plain->NonDelegatingQueryInterface(IID_IBaseFilter, filter.OutVoid());
        ASSERT_TRUE(CTestVideoStream(config.video).GetMediaType(&videoType));
        ASSERT_TRUE(CTestAudioStream(config.audio).GetMediaType(&audioType));
    }
    void TearDown() override
    {
        // The filter is stopped first because its input pins refuse to disconnect while it is
        // running or paused. Each pin clears only its own side of a connection, so both ends are
        // disconnected; on an unconnected pin the call does no harm.
        plain->Stop();
        videoOut->Disconnect();
        audioOut->Disconnect();
        In(0)->Disconnect();
        In(1)->Disconnect();
    }

    // In and Memory return two interfaces of the same pin object, without adding a reference.
    IPin* In(int n) const { return static_cast<IPin*>(plain->Pin(n)); }
    IMemInputPin* Memory(int n) const { return static_cast<IMemInputPin*>(plain->Pin(n)); }

    bool IsConnected(IPin* pin) const
    {
        CComRef<IPin> peer;
        return pin->ConnectedTo(peer.Out()) == S_OK;
    }

    TestSourceConfig config;
    CComRef<IBaseFilter> source;
    CComRef<IPin> videoOut;
    CComRef<IPin> audioOut;
    CPlainFilter* plain = nullptr;
    CComRef<IBaseFilter> filter;
    CMediaType videoType;
    CMediaType audioType;
};

}  // namespace

TEST_F(PinTest, OutputOffersItsTypeToAnInputThatProposesNone)
{
    ASSERT_EQ(videoOut->Connect(In(0), nullptr), S_OK);
    CComRef<IPin> peer;
    ASSERT_EQ(In(0)->ConnectedTo(peer.Out()), S_OK);
    EXPECT_EQ(peer.Get(), videoOut.Get());
    EXPECT_TRUE(plain->Pin(0)->CurrentMediaType() == videoType);
    CMediaType connected;
    ASSERT_EQ(videoOut->ConnectionMediaType(&connected), S_OK);
    EXPECT_TRUE(connected == videoType);

    EXPECT_EQ(videoOut->Disconnect(), S_OK);
    EXPECT_EQ(In(0)->Disconnect(), S_OK);
    // The input pin is no longer connected, which is reported as S_FALSE and not as an error.
    EXPECT_EQ(In(0)->Disconnect(), S_FALSE);
    // Left uninitialised on purpose for the checks below: even when it fails, ConnectionMediaType
    // must clear the structure, so that a caller can free it without following a stray pointer.
    AM_MEDIA_TYPE none;
    EXPECT_EQ(In(0)->ConnectionMediaType(&none), VFW_E_NOT_CONNECTED);
    EXPECT_EQ(none.majortype, GUID_NULL);
    EXPECT_EQ(none.pbFormat, nullptr);
}

TEST_F(PinTest, PartialTypesNarrowWhatIsTried)
{
    // A copy of the complete offered type with another subtype, format block included. videoRgb24
    // below names only the major type and subtype, so the two take different paths through Connect
    // and fail with different codes.
    CMediaType rgb24 = videoType;
    rgb24.SetSubtype(&MEDIASUBTYPE_RGB24);
    CMediaType videoOnly(&MEDIATYPE_Video);
    CMediaType audioOnly(&MEDIATYPE_Audio);
    CMediaType videoRgb24(&MEDIATYPE_Video);
    videoRgb24.SetSubtype(&MEDIASUBTYPE_RGB24);
    struct Case {
        const char* name;
        const AM_MEDIA_TYPE* type;
        HRESULT answer;
    } cases[] = {
        {"any", nullptr, S_OK},
        {"video", &videoOnly, S_OK},
        {"audio", &audioOnly, VFW_E_NO_ACCEPTABLE_TYPES},
        {"video rgb24", &videoRgb24, VFW_E_NO_ACCEPTABLE_TYPES},
        {"offered", &videoType, S_OK},
        // A full type goes straight to the output pin's check, which refuses it.
        {"full rgb24", &rgb24, VFW_E_TYPE_NOT_ACCEPTED},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(videoOut->Connect(In(0), c.type), c.answer) << c.name;
        // Both ends must agree with the answer: a failed attempt may not leave either pin half
        // connected.
        EXPECT_EQ(IsConnected(videoOut.Get()), c.answer == S_OK) << c.name;
        EXPECT_EQ(IsConnected(In(0)), c.answer == S_OK) << c.name;
        videoOut->Disconnect();
        In(0)->Disconnect();
    }
}

TEST_F(PinTest, InputRefusalReachesTheCaller)
{
    plain->Pin(0)->accepted = MEDIATYPE_Audio;
    plain->Pin(0)->refusal = E_FAIL;
    // However CheckMediaType refuses, a connection hears the documented refusal.
    EXPECT_EQ(In(0)->ReceiveConnection(videoOut.Get(), &videoType), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(videoOut->Connect(In(0), &videoType), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(videoOut->Connect(In(0), nullptr), VFW_E_NO_ACCEPTABLE_TYPES);
    EXPECT_FALSE(IsConnected(videoOut.Get()));
    EXPECT_FALSE(IsConnected(In(0)));
    EXPECT_EQ(In(0)->QueryAccept(&videoType), S_FALSE);
    EXPECT_EQ(In(0)->QueryAccept(&audioType), S_OK);
    EXPECT_EQ(audioOut->Connect(In(0), nullptr), S_OK);
}

TEST_F(PinTest, DirectionAndStateAreChecked)
{
    EXPECT_EQ(videoOut->Connect(audioOut.Get(), nullptr), VFW_E_INVALID_DIRECTION);
    ASSERT_EQ(videoOut->Connect(In(0), nullptr), S_OK);
    EXPECT_EQ(videoOut->Connect(In(1), nullptr), VFW_E_ALREADY_CONNECTED);
    EXPECT_EQ(In(0)->ReceiveConnection(audioOut.Get(), &audioType), VFW_E_ALREADY_CONNECTED);
    // Pausing is enough to block changes. In(1) is not connected at all, yet it refuses a new
    // connection because the check is on the filter's state.
    ASSERT_EQ(plain->Pause(), S_OK);
    EXPECT_EQ(In(0)->Disconnect(), VFW_E_NOT_STOPPED);
    EXPECT_EQ(In(1)->ReceiveConnection(audioOut.Get(), &audioType), VFW_E_NOT_STOPPED);
    ASSERT_EQ(plain->Stop(), S_OK);
    EXPECT_EQ(In(0)->Disconnect(), S_OK);
}

TEST_F(PinTest, PinsDescribeThemselvesAndLiveInTheirFilter)
{
    PIN_INFO info;
    ASSERT_EQ(In(1)->QueryPinInfo(&info), S_OK);
    EXPECT_STREQ(info.achName, L"In 1");
    EXPECT_EQ(info.dir, PINDIR_INPUT);
    EXPECT_EQ(info.pFilter, filter.Get());
    // QueryPinInfo returns the filter with a reference added, which the caller has to release.
    info.pFilter->Release();
    PIN_DIRECTION direction = PINDIR_INPUT;
    EXPECT_EQ(videoOut->QueryDirection(&direction), S_OK);
    EXPECT_EQ(direction, PINDIR_OUTPUT);
    CComRef<IPin> found;
    EXPECT_EQ(filter->FindPin(L"In 1", found.Out()), S_OK);
    EXPECT_EQ(found.Get(), In(1));
    EXPECT_EQ(filter->FindPin(L"In 7", found.Out()), VFW_E_NOT_FOUND);
    // found held the first pin before this failed lookup, so the null shows that no old result is
    // left in place.
    EXPECT_EQ(found.Get(), nullptr);
    ULONG count = 0;
    EXPECT_EQ(In(0)->QueryInternalConnections(nullptr, &count), E_NOTIMPL);

    CComRef<IMemInputPin> memory;
    EXPECT_EQ(In(0)->QueryInterface(IID_IMemInputPin, memory.OutVoid()), S_OK);
    CComRef<IQualityControl> quality;
    EXPECT_EQ(In(0)->QueryInterface(IID_IQualityControl, quality.OutVoid()), S_OK);
    EXPECT_FALSE(videoOut.As<IMemInputPin>(IID_IMemInputPin));
    EXPECT_TRUE(videoOut.As<IMediaSeeking>(IID_IMediaSeeking));

    // A pin's references are its filter's.
    ULONG filterReferences = filter->AddRef();
    // Adding a reference through the pin raises the same counter that filter->AddRef just
    // returned. Both extra references are dropped again below.
    EXPECT_EQ(In(0)->AddRef(), filterReferences + 1);
    In(0)->Release();
    filter->Release();
}

// Follows one connected input pin through stopped, paused, flushing and stopped again. The steps
// build on each other, because the pin's current type and the type attached to each sample carry
// over.
TEST_F(PinTest, ReceiveChecksTheStateAndAdoptsChangedTypes)
{
    ASSERT_EQ(videoOut->Connect(In(0), nullptr), S_OK);
    CComRef<IMemAllocator> allocator;
    ASSERT_EQ(Memory(0)->GetAllocator(allocator.Out()), S_OK);
    CComRef<IMemAllocator> again;
    ASSERT_EQ(Memory(0)->GetAllocator(again.Out()), S_OK);
    // The input pin hands out the allocator it was told of, with the output pin's sizes.
    EXPECT_EQ(again.Get(), allocator.Get());
    ALLOCATOR_PROPERTIES properties = {};
    ASSERT_EQ(allocator->GetProperties(&properties), S_OK);
    // One 32-bit frame of 160 by 120 pixels takes 160 * 120 * 4 = 76800 bytes. The output pin may
    // ask for more, so this is a lower bound.
    EXPECT_GE(properties.cbBuffer, 160 * 120 * 4);
    ASSERT_EQ(allocator->Commit(), S_OK);
    CComRef<IMediaSample> sample;
    CComRef<IMediaSample> second;
    ASSERT_EQ(allocator->GetBuffer(sample.Out(), nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(allocator->GetBuffer(second.Out(), nullptr, nullptr, 0), S_OK);

    // The pin is connected and the allocator committed, but the filter is still stopped, so the
    // sample is refused.
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), VFW_E_WRONG_STATE);
    ASSERT_EQ(plain->Pause(), S_OK);
    // Only the connected pin is activated by Pause; the second input pin is left alone.
    EXPECT_EQ(plain->Pin(0)->activations, 1);
    EXPECT_EQ(plain->Pin(1)->activations, 0);
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), S_OK);
    EXPECT_EQ(In(0)->BeginFlush(), S_OK);
    // S_FALSE tells the sender to stop delivering without treating it as an error. The same sample
    // is accepted again once the flush ends.
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), S_FALSE);
    EXPECT_EQ(In(0)->EndFlush(), S_OK);
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), S_OK);

    plain->Pin(0)->accepted = MEDIATYPE_Video;
    ASSERT_EQ(sample->SetMediaType(&audioType), S_OK);
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), VFW_E_INVALIDMEDIATYPE);
    // A refused type change must leave the connection's type as it was; only an accepted one, such
    // as the 320-wide type below, replaces it.
    EXPECT_TRUE(plain->Pin(0)->CurrentMediaType() == videoType);
    CMediaType wider = videoType;
    reinterpret_cast<VIDEOINFOHEADER*>(wider.Format())->bmiHeader.biWidth = 320;
    ASSERT_EQ(sample->SetMediaType(&wider), S_OK);
    EXPECT_EQ(Memory(0)->Receive(sample.Get()), S_OK);
    EXPECT_TRUE(plain->Pin(0)->CurrentMediaType() == wider);
    // Without an attached type the sample uses the current one, so the next call does not repeat
    // the type change.
    ASSERT_EQ(sample->SetMediaType(nullptr), S_OK);

    IMediaSample* both[2] = {sample.Get(), second.Get()};
    long processed = -1;
    EXPECT_EQ(Memory(0)->ReceiveMultiple(both, 2, &processed), S_OK);
    EXPECT_EQ(processed, 2);
    ASSERT_EQ(second->SetMediaType(&audioType), S_OK);
    EXPECT_EQ(Memory(0)->ReceiveMultiple(both, 2, &processed), VFW_E_INVALIDMEDIATYPE);
    // The first sample was taken and the second refused for its audio type, so the count stops at
    // 1 and tells the caller where to resume.
    EXPECT_EQ(processed, 1);
    EXPECT_EQ(Memory(0)->ReceiveCanBlock(), S_OK);

    // Stopping decommits the allocator, which frees a thread waiting for a buffer.
    ASSERT_EQ(plain->Stop(), S_OK);
    EXPECT_EQ(plain->Pin(0)->deactivations, 1);
    CComRef<IMediaSample> third;
    EXPECT_EQ(allocator->GetBuffer(third.Out(), nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}
