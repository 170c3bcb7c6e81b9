// The module as COM and a property frame meet it: its class objects, when it may be
// unloaded, the property page's connection hooks, and the resources the page and
// registration tools read (dialog 101, the string table, the version block).
#include <gtest/gtest.h>

#include <dshow.h>
#include <ocidl.h>
#include <olectl.h>

#include <cstring>
#include <string>
#include <vector>

#include "include/qt3gpsink.h"
#include "platform/directshow/ComRef.h"
#include "resources/Version.h"
#include "tests/filter/ExportModule.h"

namespace {

// {0E1D2C3B-4A59-4867-9586-A4B3C2D1E0F9}: served by no one.
const CLSID kUnknownClass = {0x0E1D2C3B, 0x4A59, 0x4867, {0x95, 0x86, 0xA4, 0xB3, 0xC2, 0xD1, 0xE0, 0xF9}};

// Each test runs inside a single-threaded COM apartment that is entered in SetUp and left in
// TearDown. A test therefore has to give up its COM pointers before its body returns, which the
// local CComRef variables do by going out of scope.
class ModuleTest : public ::testing::Test {
protected:
    void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
    void TearDown() override { CoUninitialize(); }
};

// One request for a class object and the result it must give. The name is used for the failure
// trace alone.
struct ClassObjectRow {
    const char* name;
    const CLSID* clsid;
    const IID* iid;
    HRESULT expected;
};

// Two kinds of refusal are kept apart. A served class asked for an interface its class object
// lacks gives E_NOINTERFACE, while a class the module does not serve gives
// CLASS_E_CLASSNOTAVAILABLE even for IClassFactory, also when the system itself knows that class.
const ClassObjectRow kClassObjectRows[] = {
    {"filter, IClassFactory", &CLSID_Qt3gpExportFilter, &IID_IClassFactory, S_OK},
    {"filter, IUnknown", &CLSID_Qt3gpExportFilter, &IID_IUnknown, S_OK},
    {"page, IClassFactory", &CLSID_Qt3gpExportPropertyPage, &IID_IClassFactory, S_OK},
    {"filter, IBaseFilter", &CLSID_Qt3gpExportFilter, &IID_IBaseFilter, E_NOINTERFACE},
    {"another class", &kUnknownClass, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"CLSID_NULL", &CLSID_NULL, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
    {"a class of the system", &CLSID_FilterGraph, &IID_IClassFactory, CLASS_E_CLASSNOTAVAILABLE},
};

TEST_F(ModuleTest, ClassObjectsForTheTableEntriesOnly)
{
    for (const ClassObjectRow& row : kClassObjectRows) {
        SCOPED_TRACE(row.name);
        // Starts out as a non-null junk value, so the null check on the refused rows shows that
        // the call itself cleared the pointer.
        IUnknown* object = reinterpret_cast<IUnknown*>(0x1);
        EXPECT_EQ(ModuleClassObject(*row.clsid, *row.iid, reinterpret_cast<void**>(&object)), row.expected);
        if (row.expected == S_OK) {
            ASSERT_NE(object, nullptr);
            // A class object counts as alive for ModuleCanUnloadNow, so a reference kept here
            // would upset the unload test when both run in one process.
            object->Release();
        } else {
            EXPECT_EQ(object, nullptr);
        }
    }
}

TEST_F(ModuleTest, CanUnloadOnlyWithoutObjectsAndLocks)
{
    ASSERT_NE(ExportModule(), nullptr);
    // The baseline: nothing of the module is held yet, so each later S_FALSE can be put down to
    // the step just before it.
    EXPECT_EQ(ModuleCanUnloadNow(), S_OK);

    CComRef<IClassFactory> factory;
    ASSERT_EQ(ModuleClassObject(CLSID_Qt3gpExportFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE) << "a class factory is alive";
    // The lock must outlast the factory it was taken through. After the Reset no object is left,
    // so the next S_FALSE can come from the lock alone.
    EXPECT_EQ(factory->LockServer(TRUE), S_OK);
    factory.Reset();
    EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE) << "the server is locked";
    // A second factory undoes the lock of the first, which shows that the lock count belongs to
    // the module and not to one factory.
    ASSERT_EQ(ModuleClassObject(CLSID_Qt3gpExportFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    EXPECT_EQ(factory->LockServer(FALSE), S_OK);
    factory.Reset();
    EXPECT_EQ(ModuleCanUnloadNow(), S_OK);

    // Instances of both classes count as well: S_FALSE while one exists, S_OK again once it is
    // released.
    for (const CLSID* clsid : {&CLSID_Qt3gpExportFilter, &CLSID_Qt3gpExportPropertyPage}) {
        CComRef<IUnknown> object;
        ASSERT_EQ(CreateModuleObject(*clsid, IID_IUnknown, object.OutVoid()), S_OK);
        EXPECT_EQ(ModuleCanUnloadNow(), S_FALSE) << "an object is alive";
        object.Reset();
        EXPECT_EQ(ModuleCanUnloadNow(), S_OK);
    }
}

// Under COM's aggregation rules a caller that passes an outer object may ask for nothing but
// IUnknown. The factory serves as the outer object here simply because a non-null IUnknown is
// needed, and the request for IBaseFilter has to fail with a null result.
TEST_F(ModuleTest, FactoryRefusesAnAggregatingCallerThatAsksForAnotherInterface)
{
    CComRef<IClassFactory> factory;
    ASSERT_EQ(ModuleClassObject(CLSID_Qt3gpExportFilter, IID_IClassFactory, factory.OutVoid()), S_OK);
    CComRef<IBaseFilter> filter;
    EXPECT_EQ(factory->CreateInstance(factory.Get(), IID_IBaseFilter, filter.OutVoid()), E_NOINTERFACE);
    EXPECT_FALSE(filter);
}

// Adds a fresh property page to the COM setup. The page is reset by hand in TearDown because gtest
// destroys the fixture's members after TearDown, when the apartment would already be gone.
class PropertyPageTest : public ModuleTest {
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        // A fatal failure in SetUp keeps gtest from running the test body, which uses m_page
        // without checking it.
        ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportPropertyPage, IID_IPropertyPage, m_page.OutVoid()), S_OK);
    }
    void TearDown() override
    {
        m_page.Reset();
        ModuleTest::TearDown();
    }
    HRESULT Connect(IUnknown* object) { return m_page->SetObjects(1, &object); }
    // A count of zero takes the object back. The result doubles as a probe of the page's state:
    // S_OK if it held a filter, E_UNEXPECTED if it held nothing.
    HRESULT Disconnect() { return m_page->SetObjects(0, nullptr); }

    CComRef<IPropertyPage> m_page;
};

TEST_F(PropertyPageTest, ConnectsOnlyToTheExportFilter)
{
    CComRef<IBaseFilter> filter;
    ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, filter.OutVoid()), S_OK);
    CComRef<IPin> pin;
    ASSERT_EQ(filter->FindPin(L"Video In", pin.Out()), S_OK);
    CComRef<IUnknown> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, graph.OutVoid()),
              S_OK);

    // The filter's own pin and a filter graph are genuine COM objects that the page must still
    // refuse, and the refusal must leave it holding nothing.
    for (IUnknown* other : {static_cast<IUnknown*>(pin.Get()), graph.Get()}) {
        EXPECT_EQ(Connect(other), E_NOINTERFACE);
        EXPECT_EQ(Disconnect(), E_UNEXPECTED);
    }
    EXPECT_EQ(Connect(filter.Get()), S_OK);
    EXPECT_EQ(Disconnect(), S_OK);
    EXPECT_EQ(Disconnect(), E_UNEXPECTED) << "nothing held any more";
    // A failed connection drops what an earlier one gave.
    EXPECT_EQ(Connect(filter.Get()), S_OK);
    EXPECT_EQ(Connect(graph.Get()), E_NOINTERFACE);
    EXPECT_EQ(Disconnect(), E_UNEXPECTED);
}

TEST_F(PropertyPageTest, IsNeverDirtyAndHasNoHelpOrAccelerators)
{
    CComRef<IBaseFilter> filter;
    ASSERT_EQ(CreateModuleObject(CLSID_Qt3gpExportFilter, IID_IBaseFilter, filter.OutVoid()), S_OK);
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(Connect(filter.Get()), S_OK);
    EXPECT_EQ(m_page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(m_page->Help(L"C:\\"), E_NOTIMPL);
    MSG message = {};
    EXPECT_EQ(m_page->TranslateAccelerator(&message), E_NOTIMPL);
    // S_OK here also shows that none of the calls in between dropped the connection.
    EXPECT_EQ(Disconnect(), S_OK);
}

TEST_F(PropertyPageTest, TitleIsStringHundredAndOne)
{
    PROPPAGEINFO info = {};
    ASSERT_EQ(m_page->GetPageInfo(&info), S_OK);
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Audio Encoder");
    // GetPageInfo hands over the title in COM task memory, which the caller has to free.
    CoTaskMemFree(info.pszTitle);
}

TEST_F(ModuleTest, StringTableHoldsItsThreeStrings)
{
    const struct {
        UINT id;
        const wchar_t* text;
    } rows[] = {{100, L"Screen Capture"}, {101, L"Audio Encoder"}, {102, L"Video Encoder"}};
    for (const auto& row : rows) {
        wchar_t text[64] = {};
        // LoadStringW returns the number of characters copied, without the terminator, and 0 when
        // the id does not exist.
        EXPECT_GT(LoadStringW(ExportModule(), row.id, text, 64), 0) << row.id;
        EXPECT_STREQ(text, row.text);
    }
}

// Looks up one string of the version block under language 0409 (US English) and code page 04B0,
// which is 1200 or Unicode. The value found points into the block, so the text is copied out.
std::wstring VersionString(const std::vector<BYTE>& block, const wchar_t* name)
{
    std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(block.data(), path.c_str(), &value, &length) || value == nullptr)
        return L"(missing)";
    // The length includes the terminator: "7, 6, 4, 0" is reported as 11 and gives 10 characters.
    // A length of 0 is caught first, as subtracting from it would wrap around.
    return std::wstring(static_cast<const wchar_t*>(value), length > 0 ? length - 1 : 0);
}

TEST_F(ModuleTest, VersionBlockMarksASelfRegisteringDirectShowServer)
{
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(ExportModule(), path, MAX_PATH), 0u);
    DWORD size = GetFileVersionInfoSizeW(path, nullptr);
    ASSERT_GT(size, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    const DWORD high = QT3GP_VERSION_MAJOR << 16 | QT3GP_VERSION_MINOR;
    const DWORD low = QT3GP_VERSION_PATCH << 16;
    EXPECT_EQ(fixed->dwFileVersionMS, high);
    EXPECT_EQ(fixed->dwFileVersionLS, low);
    EXPECT_EQ(fixed->dwProductVersionMS, high);
    EXPECT_EQ(fixed->dwProductVersionLS, low);
    EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

    EXPECT_EQ(VersionString(block, L"FileVersion"), L"" QT3GP_VERSION_TEXT);
    EXPECT_EQ(VersionString(block, L"ProductVersion"), L"" QT3GP_VERSION_TEXT);
    EXPECT_EQ(VersionString(block, L"OLESelfRegister"), L"AM20");
    EXPECT_EQ(VersionString(block, L"ActiveMovie"), L"");
}

// Reads an extended dialog template: the fields a page's layout depends on.
class CDialogTemplateReader {
public:
    // Reading moves forward word by word and no length is kept, so the caller has to take the
    // fields in exactly the order of the template.
    explicit CDialogTemplateReader(const BYTE* bytes) : m_at(reinterpret_cast<const WORD*>(bytes)) {}
    WORD Word() { return *m_at++; }
    DWORD Dword()
    {
        // The low half is read in a statement of its own because the order of two Word() calls
        // within one expression would not be fixed. The words 0x0001 and 0x5000 give 0x50000001.
        DWORD low = Word();
        return low | (static_cast<DWORD>(Word()) << 16);
    }
    // A name or ordinal: an ordinal comes back as "#n".
    std::wstring Text()
    {
        // The word 0xFFFF announces an ordinal in the next word, so 0xFFFF, 0x0080 comes back as
        // "#128". Anything else starts a zero-terminated string, whose terminator is consumed too.
        if (*m_at == 0xFFFF) {
            ++m_at;
            return L"#" + std::to_wstring(Word());
        }
        std::wstring text;
        while (*m_at != 0)
            text += static_cast<wchar_t>(Word());
        ++m_at;
        return text;
    }
    void AlignToDword(const BYTE* start)
    {
        // Control records begin on a 4-byte boundary counted from the start of the template:
        // offset 62 moves to 64, and 64 stays.
        while ((reinterpret_cast<const BYTE*>(m_at) - start) % 4 != 0)
            ++m_at;
    }

private:
    const WORD* m_at;
};

TEST_F(ModuleTest, DialogHundredAndOneIsAChildPageWithOneButton)
{
    HRSRC found = FindResourceW(ExportModule(), MAKEINTRESOURCEW(101), reinterpret_cast<LPCWSTR>(RT_DIALOG));
    ASSERT_NE(found, nullptr);
    const BYTE* bytes = static_cast<const BYTE*>(LockResource(LoadResource(ExportModule(), found)));
    ASSERT_NE(bytes, nullptr);
    CDialogTemplateReader dialog(bytes);
    EXPECT_EQ(dialog.Word(), 1) << "version";
    // Fatal, because an older template has other fields in this place and the reads below would
    // all be out of step.
    ASSERT_EQ(dialog.Word(), 0xFFFF) << "an extended template";
    dialog.Dword();  // help id
    dialog.Dword();  // extended style
    DWORD style = dialog.Dword();
    EXPECT_TRUE(style & WS_CHILD);
    // WS_CAPTION consists of two bits, so the whole mask is compared; a border alone would not
    // make a caption.
    EXPECT_NE(style & WS_CAPTION, static_cast<DWORD>(WS_CAPTION));
    // The font fields read further down exist in the template because this style is set.
    EXPECT_TRUE(style & DS_SETFONT);
    EXPECT_EQ(dialog.Word(), 1) << "controls";
    // Position x and y are skipped; the two values after them are the width and height in dialog
    // units.
    dialog.Word();
    dialog.Word();
    EXPECT_EQ(dialog.Word(), 186);
    EXPECT_EQ(dialog.Word(), 95);
    EXPECT_EQ(dialog.Text(), L"") << "menu";
    EXPECT_EQ(dialog.Text(), L"") << "class";
    EXPECT_EQ(dialog.Text(), L"") << "caption";
    EXPECT_EQ(dialog.Word(), 8) << "point size";
    dialog.Word();  // weight
    dialog.Word();  // italic and character set
    EXPECT_EQ(dialog.Text(), L"MS Sans Serif");

    dialog.AlignToDword(bytes);
    dialog.Dword();  // help id
    dialog.Dword();  // extended style
    DWORD buttonStyle = dialog.Dword();
    EXPECT_TRUE(buttonStyle & WS_VISIBLE);
    EXPECT_TRUE(buttonStyle & WS_TABSTOP);
    // BS_PUSHBUTTON is zero and cannot be tested as a bit, so the type bits are cut out and
    // compared.
    EXPECT_EQ(buttonStyle & BS_TYPEMASK, static_cast<DWORD>(BS_PUSHBUTTON));
    // The button's x, y, width and height in dialog units.
    const WORD expected[] = {47, 31, 80, 14};
    for (WORD value : expected)
        EXPECT_EQ(dialog.Word(), value);
    EXPECT_EQ(dialog.Dword(), 1010u) << "control id";
    // Ordinal 128 (0x80) is the predefined system class for buttons.
    EXPECT_EQ(dialog.Text(), L"#128") << "the button class";
    EXPECT_EQ(dialog.Text(), L"Advanced Settings...");
}

}  // namespace
