// The filter's and the pins' interfaces as a host sees them: which IIDs each answers
// and with which identity, the control methods called through method tables laid out
// independently of our header (slot order is the binary interface), the exporter
// settings block and the exporter's dialog answered by the client layer's script.
#include <gtest/gtest.h>

#include <dshow.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "tests/filter/ExportModule.h"

namespace {

// The object's identity: its IUnknown, compared by address (the reference is dropped).
IUnknown* Identity(IUnknown* object)
{
    // COM requires an object to give the same address for IID_IUnknown at each query, so equal
    // addresses mean one object. The caller must keep that object alive while it compares, since
    // the pointer returned owns nothing.
    IUnknown* unknown = nullptr;
    if (object == nullptr || FAILED(object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown))))
        return nullptr;
    unknown->Release();
    return unknown;
}

// Gives each test a new filter in m_filter, so values set by one test cannot reach another.
class FilterTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        // A fatal failure here makes googletest skip the test body but still run TearDown.
        ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, m_filter.OutVoid()), S_OK);
    }
    void TearDown() override
    {
        // The fixture's members are destroyed after TearDown, so without this reset the filter
        // would be released when COM is already closed.
        m_filter.Reset();
        CoUninitialize();
    }

    // Returns the target so that a call can be chained to the query, as PropertyPagesNameOnePage
    // does with GetPages. The reference stays in the caller's variable.
    template <class T>
    CComRef<T>& Query(REFIID iid, CComRef<T>& target)
    {
        EXPECT_EQ(m_filter->QueryInterface(iid, target.OutVoid()), S_OK);
        return target;
    }
    // The raw pointer returned borrows the reference held in pin, so that variable must outlive
    // its use.
    IPin* Pin(const wchar_t* name, CComRef<IPin>& pin)
    {
        EXPECT_EQ(m_filter->FindPin(name, pin.Out()), S_OK);
        return pin.Get();
    }

    CComRef<IBaseFilter> m_filter;
};

// Who is expected to answer a query: the filter, its audio pin, the pin that was asked, or nobody.
// The value also decides which identity a test hands to ExpectAnswer.
enum class EAnswer { kFilter, kAudioPin, kPin, kNone };

struct QueryRow {
    const char* name;
    const IID* iid;
    EAnswer answer;
};

// Asked of the filter. A row marked kNone is as much a promise as the others: the pin interfaces,
// for example, must not be reachable from the filter by QueryInterface.
const QueryRow kFilterRows[] = {
    {"IUnknown", &IID_IUnknown, EAnswer::kFilter},
    {"IBaseFilter", &IID_IBaseFilter, EAnswer::kFilter},
    {"IMediaFilter", &IID_IMediaFilter, EAnswer::kFilter},
    {"IPersist", &IID_IPersist, EAnswer::kFilter},
    {"IAMovieSetup", &IID_IAMovieSetup, EAnswer::kFilter},
    {"IFileSinkFilter", &IID_IFileSinkFilter, EAnswer::kFilter},
    {"IFileSinkFilter2", &IID_IFileSinkFilter2, EAnswer::kFilter},
    {"IAMFilterMiscFlags", &IID_IAMFilterMiscFlags, EAnswer::kFilter},
    {"IMediaSeeking", &IID_IMediaSeeking, EAnswer::kFilter},
    {"IMediaPosition", &IID_IMediaPosition, EAnswer::kFilter},
    {"ISpecifyPropertyPages", &IID_ISpecifyPropertyPages, EAnswer::kFilter},
    {"IExportRateControl", &IID_IExportRateControl, EAnswer::kFilter},
    {"IExportMetadata", &IID_IExportMetadata, EAnswer::kFilter},
    {"IExportMetadataW", &IID_IExportMetadataW, EAnswer::kFilter},
    {"IQuickTimeExportControl", &IID_IQuickTimeExportControl, EAnswer::kFilter},
    {"IQuickTimeExportControl second IID", &IID_IQuickTimeExportControl2, EAnswer::kFilter},
    {"IQuickTimeExportControl third IID", &IID_IQuickTimeExportControl3, EAnswer::kFilter},
    {"IQuickTimeExporterSettings", &IID_IQuickTimeExporterSettings, EAnswer::kFilter},
    // Nothing is connected: the audio pin answers.
    {"IExportStreamTime", &IID_IExportStreamTime, EAnswer::kAudioPin},
    {"IStream", &IID_IStream, EAnswer::kNone},
    {"IPin", &IID_IPin, EAnswer::kNone},
    {"IMemInputPin", &IID_IMemInputPin, EAnswer::kNone},
    {"IPropertyPage", &IID_IPropertyPage, EAnswer::kNone},
};

// Asked of both pins in turn, so a row has to hold for video and audio alike. The filter's own
// interfaces are refused here, except IExportStreamTime, which both tables list as answered.
const QueryRow kPinRows[] = {
    {"IUnknown", &IID_IUnknown, EAnswer::kPin},
    {"IPin", &IID_IPin, EAnswer::kPin},
    {"IMemInputPin", &IID_IMemInputPin, EAnswer::kPin},
    {"IQualityControl", &IID_IQualityControl, EAnswer::kPin},
    {"IExportStreamTime", &IID_IExportStreamTime, EAnswer::kPin},
    {"IStream", &IID_IStream, EAnswer::kNone},
    {"IBaseFilter", &IID_IBaseFilter, EAnswer::kNone},
    {"IExportRateControl", &IID_IExportRateControl, EAnswer::kNone},
    {"IQuickTimeExportControl", &IID_IQuickTimeExportControl, EAnswer::kNone},
};

// Checks one row against an object. For a kNone row the expected identity is not looked at.
void ExpectAnswer(IUnknown* object, const QueryRow& row, IUnknown* expected)
{
    SCOPED_TRACE(row.name);
    // Starts as a non-null value, so a refusal passes only if QueryInterface itself wrote null, as
    // COM requires.
    IUnknown* answer = reinterpret_cast<IUnknown*>(0x1);
    HRESULT hr = object->QueryInterface(*row.iid, reinterpret_cast<void**>(&answer));
    if (row.answer == EAnswer::kNone) {
        EXPECT_EQ(hr, E_NOINTERFACE);
        EXPECT_EQ(answer, nullptr);
        return;
    }
    // A fatal assertion leaves just this helper; the caller's loop goes on with the next row.
    ASSERT_EQ(hr, S_OK);
    ASSERT_NE(answer, nullptr);
    // Every interface's IUnknown is its object's.
    EXPECT_EQ(Identity(answer), expected);
    // Gives back the reference from QueryInterface; Identity has already dropped the one it took.
    answer->Release();
}

TEST_F(FilterTest, AnswersEveryInterfaceOfItsTableWithItsOwnIdentity)
{
    CComRef<IPin> audio;
    // The audio variable holds the pin until the test ends, so the address taken here stays valid
    // for the comparisons below.
    IUnknown* audioIdentity = Identity(Pin(L"Audio In", audio));
    IUnknown* filterIdentity = Identity(m_filter.Get());
    for (const QueryRow& row : kFilterRows)
        ExpectAnswer(m_filter.Get(), row, row.answer == EAnswer::kAudioPin ? audioIdentity : filterIdentity);
}

TEST_F(FilterTest, PinsAnswerTheirInterfacesWithTheirOwnIdentity)
{
    for (const wchar_t* name : {L"Video In", L"Audio In"}) {
        // The pin name is a wide string, so its first letter selects a narrow text for the trace.
        SCOPED_TRACE(testing::Message() << (name[0] == L'V' ? "video pin" : "audio pin"));
        CComRef<IPin> pin;
        IUnknown* identity = Identity(Pin(name, pin));
        // A pin is a COM object of its own: sharing the filter's IUnknown would make the two look
        // like one object to a host.
        EXPECT_NE(identity, Identity(m_filter.Get()));
        for (const QueryRow& row : kPinRows)
            ExpectAnswer(pin.Get(), row, identity);
    }
}

TEST_F(FilterTest, TheThreeControlIidsAnswerOnePointer)
{
    void* first = nullptr;
    void* second = nullptr;
    void* third = nullptr;
    ASSERT_EQ(m_filter->QueryInterface(IID_IQuickTimeExportControl, &first), S_OK);
    ASSERT_EQ(m_filter->QueryInterface(IID_IQuickTimeExportControl2, &second), S_OK);
    ASSERT_EQ(m_filter->QueryInterface(IID_IQuickTimeExportControl3, &third), S_OK);
    // The raw addresses are compared, not the identities: equal pointers mean one method table, so
    // a slot number found through one IID holds for the other two.
    EXPECT_EQ(first, second);
    EXPECT_EQ(first, third);
    // Three successful queries took three references, even though they gave the same pointer.
    for (void* pointer : {first, second, third})
        static_cast<IUnknown*>(pointer)->Release();
}

// The method tables as a host written from the interface documentation lays them out:
// IUnknown's three slots, then the methods in their documented order.
typedef HRESULT(STDMETHODCALLTYPE* SetDword)(void* self, DWORD value);
// These types spell out the hidden this pointer as self. Argument list and calling convention must
// fit the slot called, because on 32-bit Windows an stdcall method removes its own arguments from
// the stack.
typedef HRESULT(STDMETHODCALLTYPE* SetTwoDwords)(void* self, DWORD first, DWORD second);
typedef HRESULT(STDMETHODCALLTYPE* SetLong)(void* self, LONG value);
typedef HRESULT(STDMETHODCALLTYPE* GetLong)(void* self, LONG* value);
typedef HRESULT(STDMETHODCALLTYPE* GetByte)(void* self, BYTE* value);
typedef HRESULT(STDMETHODCALLTYPE* GetDword)(void* self, DWORD* value);
typedef HRESULT(STDMETHODCALLTYPE* NoArguments)(void* self);
typedef HRESULT(STDMETHODCALLTYPE* SetTag)(void* self, const char* name, const char* value);
typedef HRESULT(STDMETHODCALLTYPE* SetBytes)(void* self, const BYTE* bytes, DWORD size);
typedef HRESULT(STDMETHODCALLTYPE* GetBytes)(void* self, BYTE* bytes, DWORD* size);
typedef HRESULT(STDMETHODCALLTYPE* GetDouble)(void* self, double* value);

// Slots 0 to 2 hold QueryInterface, AddRef and Release.
constexpr int kFirstMethod = 3;

// Reads the method table pointer stored at the start of the object and picks a method counted from
// 1: method 1 is table[3], method 9 is table[11]. The cast checks nothing, so Fn has to match the
// method, and the caller passes the object again as self.
template <class Fn>
Fn Slot(void* object, int method)
{
    void** table = *static_cast<void***>(object);
    return reinterpret_cast<Fn>(table[kFirstMethod + method - 1]);
}

// The rate controls are reachable through two interfaces at documented slots.
struct RateSlots {
    const IID* iid;
    // Method numbers as Slot takes them, counted from 1 after IUnknown's slots.
    int setVideoQuality, getVideoQuality, setVideoDataRate, getVideoDataRate, setAudioDataRate, getAudioDataRate;
};
const RateSlots kRateControl = {&IID_IExportRateControl, 1, 2, 3, 4, 5, 6};
// The order differs from IExportRateControl: here the video data rate pair (6, 7) comes before the
// quality pair (8, 9), while there quality comes first. Swapped numbers would still call a valid
// slot, but the wrong one.
const RateSlots kQuickTimeControl = {&IID_IQuickTimeExportControl, 8, 9, 6, 7, 10, 11};

// Runs on an untouched filter and reads the defaults through both interfaces, which must agree:
// quality 100 and both data rates 0.
TEST_F(FilterTest, RateControlsStartAtTheirDefaults)
{
    for (const RateSlots* slots : {&kRateControl, &kQuickTimeControl}) {
        void* object = nullptr;
        ASSERT_EQ(m_filter->QueryInterface(*slots->iid, &object), S_OK);
        BYTE quality[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // Starts at -1, so the expected 0 must have been written by the getter; the reset below
        // does the same for the audio rate.
        LONG rate = -1;
        EXPECT_EQ(Slot<GetByte>(object, slots->getVideoQuality)(object, quality), S_OK);
        EXPECT_EQ(quality[0], 100);
        EXPECT_EQ(Slot<GetLong>(object, slots->getVideoDataRate)(object, &rate), S_OK);
        EXPECT_EQ(rate, 0);
        rate = -1;
        EXPECT_EQ(Slot<GetLong>(object, slots->getAudioDataRate)(object, &rate), S_OK);
        EXPECT_EQ(rate, 0);
        static_cast<IUnknown*>(object)->Release();
    }
}

// The rates must come back as they were set and need no expected field. Quality goes in as a DWORD
// and comes out as one byte, so its result is listed separately.
struct RateCase {
    const char* name;
    const RateSlots* setter;
    const RateSlots* getter;
    DWORD quality;
    BYTE expectedQuality;
    LONG videoRate;
    LONG audioRate;
};

// Quality keeps its low byte: 300 is 0x12C, which leaves 0x2C or 44, and 0x1FF leaves 0xFF. The
// rates cover both ends of LONG without clamping; the lowest is written as a subtraction because
// 2147483648 does not fit an int.
const RateCase kRateCases[] = {
    {"through IExportRateControl", &kRateControl, &kRateControl, 50, 50, 256000, 64000},
    {"set on one, read on the other", &kRateControl, &kQuickTimeControl, 300, 44, 1, -1},
    {"and back", &kQuickTimeControl, &kRateControl, 0x1FF, 0xFF, 2147483647, -2147483647 - 1},
    {"through IQuickTimeExportControl", &kQuickTimeControl, &kQuickTimeControl, 0, 0, 0, 128000},
};

TEST_F(FilterTest, RateSettersAndGettersAgreeThroughBothInterfaces)
{
    // All cases run on the same filter. Each value differs from the one the case before it left,
    // so a setter that did nothing would be noticed.
    for (const RateCase& c : kRateCases) {
        SCOPED_TRACE(c.name);
        void* setter = nullptr;
        void* getter = nullptr;
        ASSERT_EQ(m_filter->QueryInterface(*c.setter->iid, &setter), S_OK);
        ASSERT_EQ(m_filter->QueryInterface(*c.getter->iid, &getter), S_OK);
        EXPECT_EQ(Slot<SetDword>(setter, c.setter->setVideoQuality)(setter, c.quality), S_OK);
        EXPECT_EQ(Slot<SetLong>(setter, c.setter->setVideoDataRate)(setter, c.videoRate), S_OK);
        EXPECT_EQ(Slot<SetLong>(setter, c.setter->setAudioDataRate)(setter, c.audioRate), S_OK);
        // Exactly one byte of the quality is written.
        BYTE quality[4] = {0xEE, 0xEE, 0xEE, 0xEE};
        // No case uses 7, so a getter that leaves its argument alone fails the comparison.
        LONG videoRate = 7;
        LONG audioRate = 7;
        EXPECT_EQ(Slot<GetByte>(getter, c.getter->getVideoQuality)(getter, quality), S_OK);
        EXPECT_EQ(Slot<GetLong>(getter, c.getter->getVideoDataRate)(getter, &videoRate), S_OK);
        EXPECT_EQ(Slot<GetLong>(getter, c.getter->getAudioDataRate)(getter, &audioRate), S_OK);
        EXPECT_EQ(quality[0], c.expectedQuality);
        // The neighbouring byte still holds its fill, which shows that the getter wrote a BYTE and
        // not a DWORD.
        EXPECT_EQ(quality[1], 0xEE);
        EXPECT_EQ(videoRate, c.videoRate);
        EXPECT_EQ(audioRate, c.audioRate);
        static_cast<IUnknown*>(setter)->Release();
        static_cast<IUnknown*>(getter)->Release();
    }
}

TEST_F(FilterTest, PlaceholdersAndPrebufferAnswerOk)
{
    void* control = nullptr;
    ASSERT_EQ(m_filter->QueryInterface(IID_IQuickTimeExportControl3, &control), S_OK);
    // Method 1 takes two DWORDs, while methods 2, 3 and 5 below take one. Extreme values must be
    // accepted as readily as zero.
    EXPECT_EQ(Slot<SetTwoDwords>(control, 1)(control, 0, 0), S_OK);
    EXPECT_EQ(Slot<SetTwoDwords>(control, 1)(control, 0xFFFFFFFF, 12345), S_OK);
    for (DWORD value : {0u, 1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Slot<SetDword>(control, 2)(control, value), S_OK);
        EXPECT_EQ(Slot<SetDword>(control, 3)(control, value), S_OK);
        EXPECT_EQ(Slot<SetDword>(control, 5)(control, value), S_OK);
    }
    // The placeholders change none of the values the filter reports.
    BYTE quality = 0;
    // Method 9 is the quality getter listed in kQuickTimeControl; it can be called here because
    // the third IID gives the same pointer as the first.
    EXPECT_EQ(Slot<GetByte>(control, 9)(control, &quality), S_OK);
    EXPECT_EQ(quality, 100);
    static_cast<IUnknown*>(control)->Release();
}

TEST_F(FilterTest, StreamTimeStartsAtZeroOnBothPinsAndTheFilter)
{
    // Holds one stream time pointer from the filter and one from each pin. Each carries its own
    // reference, which the second loop releases after reading.
    std::vector<void*> objects;
    void* fromFilter = nullptr;
    ASSERT_EQ(m_filter->QueryInterface(IID_IExportStreamTime, &fromFilter), S_OK);
    objects.push_back(fromFilter);
    for (const wchar_t* name : {L"Video In", L"Audio In"}) {
        CComRef<IPin> pin;
        void* time = nullptr;
        ASSERT_EQ(Pin(name, pin)->QueryInterface(IID_IExportStreamTime, &time), S_OK);
        objects.push_back(time);
    }
    for (void* object : objects) {
        // A negative start shows that the zero was really written.
        double seconds = -1.0;
        EXPECT_EQ(Slot<GetDouble>(object, 1)(object, &seconds), S_OK);
        EXPECT_EQ(seconds, 0.0);
        static_cast<IUnknown*>(object)->Release();
    }
}

TEST_F(FilterTest, ExporterSettingsBlockIsKeptByteForByte)
{
    void* settings = nullptr;
    ASSERT_EQ(m_filter->QueryInterface(IID_IQuickTimeExporterSettings, &settings), S_OK);
    DWORD subtype = 0;
    EXPECT_EQ(Slot<GetDword>(settings, 1)(settings, &subtype), S_OK);
    EXPECT_EQ(subtype, 0x33677070u);

    // The 99 must be overwritten with 0: a filter without settings reports an empty block and no
    // error.
    DWORD size = 99;
    EXPECT_EQ(Slot<GetBytes>(settings, 3)(settings, nullptr, &size), S_OK);
    EXPECT_EQ(size, 0u);

    // Zero bytes at the start and inside, and bytes above 0x7F, make sure the block is handled by
    // its length and not as text.
    const BYTE block[10] = {0, 1, 2, 3, 0xFF, 0xFE, 'a', 'b', 0, 9};
    EXPECT_EQ(Slot<SetBytes>(settings, 2)(settings, block, sizeof block), S_OK);
    // A null buffer asks for the size alone, which a host needs before it can allocate.
    EXPECT_EQ(Slot<GetBytes>(settings, 3)(settings, nullptr, &size), S_OK);
    ASSERT_EQ(size, sizeof block);
    // Two bytes longer than the block and filled with 0xEE, so a write past the tenth byte shows
    // up in copy[10].
    BYTE copy[12];
    std::memset(copy, 0xEE, sizeof copy);
    EXPECT_EQ(Slot<GetBytes>(settings, 3)(settings, copy, &size), S_OK);
    EXPECT_EQ(size, sizeof block);
    EXPECT_EQ(std::memcmp(copy, block, sizeof block), 0);
    EXPECT_EQ(copy[10], 0xEE) << "nothing written past the block";

    // A shorter block replaces the longer one whole.
    EXPECT_EQ(Slot<SetBytes>(settings, 2)(settings, block + 4, 3), S_OK);
    EXPECT_EQ(Slot<GetBytes>(settings, 3)(settings, copy, &size), S_OK);
    EXPECT_EQ(size, 3u);
    EXPECT_EQ(std::memcmp(copy, block + 4, 3), 0);
    // A null pointer with size 0 is accepted and empties the block, returning it to its starting
    // state.
    EXPECT_EQ(Slot<SetBytes>(settings, 2)(settings, nullptr, 0), S_OK);
    EXPECT_EQ(Slot<GetBytes>(settings, 3)(settings, nullptr, &size), S_OK);
    EXPECT_EQ(size, 0u);
    static_cast<IUnknown*>(settings)->Release();
}

TEST_F(FilterTest, PropertyPagesNameOnePage)
{
    CComRef<ISpecifyPropertyPages> pages;
    // Starts with a wrong count and no array, so both have to be filled in by GetPages.
    CAUUID list = {99, nullptr};
    ASSERT_EQ(Query(IID_ISpecifyPropertyPages, pages)->GetPages(&list), S_OK);
    ASSERT_EQ(list.cElems, 1u);
    EXPECT_TRUE(IsEqualCLSID(list.pElems[0], CLSID_Qt3gpExportPropertyPage));
    // By the rules of GetPages the filter allocates the array with the COM task allocator, and the
    // caller frees it.
    CoTaskMemFree(list.pElems);
}

// The exporter's dialog, answered by the client layer's script instead of a user.
class ExporterDialogTest : public FilterTest {
protected:
    void SetUp() override
    {
        // The base must run first, because the queries below use its m_filter.
        FilterTest::SetUp();
        Query(IID_IQuickTimeExportControl, m_control);
        Query(IID_IQuickTimeExporterSettings, m_settings);
        // The dialog is shown inside an export run of its own, which needs an output
        // name and leaves a file there: a scratch one.
        char folder[MAX_PATH];
        GetTempPathA(MAX_PATH, folder);
        // The process id keeps test processes that run at the same time from sharing one scratch
        // file.
        m_scratch = std::string(folder) + "qt3gp-dialog-" + std::to_string(GetCurrentProcessId()) + ".3gp";
        CComRef<IFileSinkFilter> sink;
        ASSERT_EQ(Query(IID_IFileSinkFilter, sink)->SetFileName(Wide(m_scratch).c_str(), nullptr), S_OK);
    }
    void TearDown() override
    {
        // Both interfaces belong to the filter and must be released before the base class closes
        // COM.
        m_control.Reset();
        m_settings.Reset();
        FilterTest::TearDown();
        // Comes after the base has released the filter, so its references are gone before the file
        // is deleted.
        DeleteFileA(m_scratch.c_str());
    }

    // Reads the settings in two calls, first the size and then the bytes. Without settings the
    // size is 0 and the result is an empty vector.
    std::vector<BYTE> Block()
    {
        DWORD size = 0;
        EXPECT_EQ(m_settings->GetExporterSettings(nullptr, &size), S_OK);
        std::vector<BYTE> block(size);
        EXPECT_EQ(m_settings->GetExporterSettings(block.data(), &size), S_OK);
        return block;
    }
    void SetBlock(const std::vector<BYTE>& block)
    {
        EXPECT_EQ(m_settings->SetExporterSettings(block.data(), static_cast<DWORD>(block.size())), S_OK);
    }

    CComRef<IQuickTimeExportControl> m_control;
    CComRef<IQuickTimeExporterSettings> m_settings;
    std::string m_scratch;
};

// The key frame rate inside a 3GPP settings container: the third 32-bit value of the
// 'tprl' leaf, whose data follows its 20-byte atom header. -1 when there is none.
long KeyFrameOffset(const std::vector<BYTE>& block)
{
    // Scans for the atom type, which has its 4-byte size in front of it, hence the start at 4.
    // From the type, 16 bytes lead to the data and 8 more skip two values. With the type at offset
    // 4, the data starts at 20, the result is 28 and the block must hold at least 32 bytes. A
    // match too close to the end is passed over.
    for (size_t i = 4; i + 4 <= block.size(); ++i)
        if (std::memcmp(&block[i], "tprl", 4) == 0 && i + 16 + 12 <= block.size())
            return static_cast<long>(i + 16 + 8);
    return -1;
}

TEST_F(ExporterDialogTest, AcceptedDialogChangesTheBlockAndCancelledKeepsIt)
{
    // The answer must be scripted before each ShowExporterDialog call, as it serves the next
    // dialog. Cancelling is not an error: the call still returns S_OK.
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kCancel));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    EXPECT_TRUE(Block().empty()) << "cancelled: still no settings";

    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kAccept));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    std::vector<BYTE> accepted = Block();
    ASSERT_FALSE(accepted.empty()) << "accepted: the exporter's settings";
    long keyFrame = KeyFrameOffset(accepted);
    // Also keeps the -1 of a failed search from being used as an index below.
    ASSERT_GT(keyFrame, 0) << "a settings container with temporal settings";

    // The user picks a key frame every 12 frames.
    std::vector<BYTE> chosen = accepted;
    // The value is stored with its highest byte first, so 0, 0, 0, 12 reads as 12.
    chosen[keyFrame] = 0;
    chosen[keyFrame + 1] = 0;
    chosen[keyFrame + 2] = 0;
    chosen[keyFrame + 3] = 12;
    // The extra arguments hand the script the settings that the accepted dialog is to produce.
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kAccept, chosen.data(), static_cast<long>(chosen.size())));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    std::vector<BYTE> afterChoice = Block();
    ASSERT_EQ(afterChoice.size(), chosen.size());
    // The whole block is compared, so a change to any byte besides the key frame rate would fail
    // too.
    EXPECT_EQ(afterChoice, chosen);

    // Cancels with the chosen settings in place, whereas the first cancel in this test had nothing
    // to preserve.
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kCancel));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    EXPECT_EQ(Block(), chosen) << "cancelled: byte for byte as before";
}

TEST_F(ExporterDialogTest, CancelledDialogKeepsABlockTheExporterCannotRead)
{
    const std::vector<BYTE> opaque = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The setter takes the bytes without judging them, so a block of unknown content can be stored
    // and has to survive the dialog unchanged.
    SetBlock(opaque);
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kCancel));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    EXPECT_EQ(Block(), opaque);
}

// The dialog needs no output file: it works on an exporter of its own.
TEST_F(ExporterDialogTest, WithoutAnOutputNameTheDialogStillRuns)
{
    CComRef<IFileSinkFilter> sink;
    // Replaces the scratch name that SetUp gave the filter.
    ASSERT_EQ(Query(IID_IFileSinkFilter, sink)->SetFileName(L"", nullptr), S_OK);
    ASSERT_TRUE(ScriptNextDialog(EDialogAnswer::kAccept));
    EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
    EXPECT_FALSE(Block().empty()) << "the accepted dialog's settings are kept";
}

// Neither a cancelled nor an accepted dialog touches an existing output file.
TEST_F(ExporterDialogTest, LeavesTheOutputFileAlone)
{
    // Plain text instead of a movie: what matters is that these 16 bytes are the same after the
    // dialogs.
    const std::string old = "an earlier movie";
    {
        std::FILE* file = std::fopen(m_scratch.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        std::fwrite(old.data(), 1, old.size(), file);
        std::fclose(file);
    }
    CComRef<IFileSinkFilter> sink;
    // Sets the name again now that the file exists, so naming an existing file is covered along
    // with the dialogs.
    ASSERT_EQ(Query(IID_IFileSinkFilter, sink)->SetFileName(Wide(m_scratch).c_str(), nullptr), S_OK);
    // The file is read back after each answer, so a failure tells which of the two changed it.
    for (EDialogAnswer answer : {EDialogAnswer::kCancel, EDialogAnswer::kAccept}) {
        ASSERT_TRUE(ScriptNextDialog(answer));
        EXPECT_EQ(m_control->ShowExporterDialog(), S_OK);
        std::FILE* file = std::fopen(m_scratch.c_str(), "rb");
        ASSERT_NE(file, nullptr);
        // Larger than the 16 bytes written, so text added to the file would be seen as well as
        // text lost.
        char held[64] = {};
        size_t length = std::fread(held, 1, sizeof held, file);
        std::fclose(file);
        EXPECT_EQ(std::string(held, length), old) << "answer " << static_cast<int>(answer);
    }
}

}  // namespace
