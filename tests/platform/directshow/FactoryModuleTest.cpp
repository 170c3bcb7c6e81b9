// A module on our base classes as COM and DirectShow see it: its exports, its factory
// table, registration read back through the registry, COM and Wine's filter mapper and
// device enumerator, and its property page without a window.
#include <gtest/gtest.h>

#include <string>

#include "tests/platform/directshow/PlainFilter.h"
#include "tests/platform/directshow/TestModuleIds.h"
#include "tests/platform/directshow/TestModuleLoader.h"
#include "tests/support/ComEnvironment.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// A GUID in braces takes 38 characters and a terminator, so 40 is enough.
std::wstring ClsidText(REFCLSID clsid)
{
    WCHAR text[40];
    StringFromGUID2(clsid, text, 40);
    return text;
}

// Builds a path relative to HKEY_CLASSES_ROOT, such as CLSID\{...}\InprocServer32. Without a
// subkey it names the key of the class itself.
std::wstring ClassKey(REFCLSID clsid, const wchar_t* subkey = nullptr)
{
    std::wstring key = L"CLSID\\" + ClsidText(clsid);
    if (subkey != nullptr)
        key += std::wstring(L"\\") + subkey;
    return key;
}

bool KeyExists(const std::wstring& key)
{
    HKEY handle = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS)
        return false;
    RegCloseKey(handle);
    return true;
}

// A null value name reads the default value of the key. The marker for a failed read keeps a
// missing entry distinct from one that is present but empty.
std::wstring ReadText(const std::wstring& key, const wchar_t* value)
{
    WCHAR text[MAX_PATH] = {};
    DWORD bytes = sizeof(text);
    if (RegGetValueW(HKEY_CLASSES_ROOT, key.c_str(), value, RRF_RT_REG_SZ, nullptr, text, &bytes) != ERROR_SUCCESS)
        return L"<missing>";
    return text;
}

// Reads one string property of a moniker through its property bag. A failed bind, a failed read or
// a value that is not a string gives an empty text. The string is copied before VariantClear frees
// it.
std::wstring ReadProperty(IMoniker* moniker, const wchar_t* name)
{
    CComRef<IPropertyBag> bag;
    if (FAILED(moniker->BindToStorage(nullptr, nullptr, IID_IPropertyBag, bag.OutVoid())))
        return L"";
    VARIANT value;
    VariantInit(&value);
    std::wstring text;
    if (SUCCEEDED(bag->Read(name, &value, nullptr)) && value.vt == VT_BSTR)
        text = value.bstrVal;
    VariantClear(&value);
    return text;
}

// The friendly name under which the legacy filter category lists the class, or "".
std::wstring ListedName(REFCLSID clsid)
{
    CComRef<ICreateDevEnum> devices;
    CComRef<IEnumMoniker> monikers;
    // The comparison is with S_OK and not FAILED, because an empty category answers S_FALSE and
    // supplies no enumerator to walk.
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_ICreateDevEnum,
                                devices.OutVoid())) ||
        devices->CreateClassEnumerator(CLSID_LegacyAmFilterCategory, monikers.Out(), 0) != S_OK)
        return L"";
    CComRef<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        if (ReadProperty(moniker.Get(), L"CLSID") == ClsidText(clsid))
            return ReadProperty(moniker.Get(), L"FriendlyName");
    }
    return L"";
}

// Whether the mapper offers the class for a rendered input of any type at this merit.
bool MapperMatches(REFCLSID clsid, DWORD merit)
{
    CComRef<IFilterMapper2> mapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                mapper.OutVoid())))
        return false;
    // One pair of major type and subtype. GUID_NULL in both places acts as a wildcard, which is
    // why the call passes a count of 1 for two GUIDs.
    GUID anyType[2] = {GUID_NULL, GUID_NULL};
    CComRef<IEnumMoniker> monikers;
    // The first TRUE asks for filters with an input pin and the second for one that renders its
    // input. Exact matching is off, and no output pin is required.
    if (FAILED(mapper->EnumMatchingFilters(monikers.Out(), 0, FALSE, merit, TRUE, 1, anyType, nullptr, nullptr, TRUE,
                                           FALSE, 0, nullptr, nullptr, nullptr)))
        return false;
    CComRef<IMoniker> moniker;
    while (monikers->Next(1, moniker.Out(), nullptr) == S_OK) {
        if (ReadProperty(moniker.Get(), L"CLSID") == ClsidText(clsid))
            return true;
    }
    return false;
}

// A stack-based site for the property page. Its count starts at 1 for the test and never deletes,
// so the tests can read from it whether the page holds or has released the site.
class CTestSite : public IPropertyPageSite {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IPropertyPageSite) {
            *ppv = static_cast<IPropertyPageSite*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    STDMETHODIMP_(ULONG) AddRef() override { return ++references; }
    STDMETHODIMP_(ULONG) Release() override { return --references; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        lastStatus = flags;
        return S_OK;
    }
    STDMETHODIMP GetLocaleID(LCID* locale) override
    {
        *locale = LOCALE_USER_DEFAULT;
        return S_OK;
    }
    STDMETHODIMP GetPageContainer(IUnknown** container) override
    {
        *container = nullptr;
        return E_NOTIMPL;
    }
    STDMETHODIMP TranslateAccelerator(MSG*) override { return S_FALSE; }

    ULONG references = 1;
    DWORD lastStatus = 0;
};

}  // namespace

TEST(Module, RegistersItsServersAndItsFilterAndRemovesThemAgain)
{
    CTestModuleLoader module;
    ASSERT_TRUE(module.Load());
    WCHAR path[MAX_PATH];
    // The registry must name the very file that was loaded, so its path is read from the module
    // handle for the comparisons below.
    ASSERT_GT(GetModuleFileNameW(module.module, path, MAX_PATH), 0u);

    ASSERT_EQ(module.registerServer(), S_OK);
    EXPECT_EQ(ReadText(ClassKey(CPlainFilter::kClsid), nullptr), L"Plain Test Filter");
    EXPECT_EQ(ReadText(ClassKey(CPlainFilter::kClsid, L"InprocServer32"), nullptr), path);
    EXPECT_EQ(ReadText(ClassKey(CPlainFilter::kClsid, L"InprocServer32"), L"ThreadingModel"), L"Both");
    EXPECT_EQ(ReadText(ClassKey(kModulePageClsid), nullptr), L"Test Page");
    EXPECT_EQ(ReadText(ClassKey(kModulePageClsid, L"InprocServer32"), nullptr), path);

    // Wine's device enumerator and filter mapper read the entry the module wrote.
    EXPECT_EQ(ListedName(CPlainFilter::kClsid), L"Plain Test Filter");
    // The page is registered as a COM class but is not a filter, so the filter category must not
    // list it.
    EXPECT_EQ(ListedName(kModulePageClsid), L"");
    EXPECT_TRUE(MapperMatches(CPlainFilter::kClsid, MERIT_DO_NOT_USE));
    // The merit passed in is an inclusive minimum. The filter is found at MERIT_DO_NOT_USE but not
    // one above it, which pins its registered merit to exactly that value.
    EXPECT_FALSE(MapperMatches(CPlainFilter::kClsid, MERIT_DO_NOT_USE + 1));

    // COM finds the module through its keys and creates the filter.
    {
        // The inner scope releases the filter before the module is unregistered and asked whether
        // it can unload.
        CComRef<IBaseFilter> filter;
        ASSERT_EQ(CoCreateInstance(CPlainFilter::kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter,
                                   filter.OutVoid()),
                  S_OK);
        CLSID clsid = GUID_NULL;
        EXPECT_EQ(filter->GetClassID(&clsid), S_OK);
        EXPECT_EQ(clsid, CPlainFilter::kClsid);
        // A living object must keep the module loaded, or its code would vanish beneath it.
        EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    }

    ASSERT_EQ(module.unregisterServer(), S_OK);
    // The whole class key has to be gone, not only the values below it.
    EXPECT_FALSE(KeyExists(ClassKey(CPlainFilter::kClsid)));
    EXPECT_FALSE(KeyExists(ClassKey(kModulePageClsid)));
    EXPECT_EQ(ListedName(CPlainFilter::kClsid), L"");
    EXPECT_FALSE(MapperMatches(CPlainFilter::kClsid, MERIT_DO_NOT_USE));
    CComRef<IBaseFilter> gone;
    EXPECT_EQ(CoCreateInstance(CPlainFilter::kClsid, nullptr, CLSCTX_INPROC_SERVER, IID_IBaseFilter, gone.OutVoid()),
              REGDB_E_CLASSNOTREG);
    // Removing what is not there succeeds.
    EXPECT_EQ(module.unregisterServer(), S_OK);
    // Lets COM drop servers it loaded and no longer needs, before the module is asked whether
    // anything still uses it.
    CoFreeUnusedLibraries();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(Module, ServesItsTableThroughItsExports)
{
    CTestModuleLoader module;
    ASSERT_TRUE(module.Load());
    const CLSID missing = {0x3b1c6f7f, 0x54a2, 0x4d0e, {0x9c, 0x11, 0x7a, 0x52, 0x18, 0x0e, 0x6d, 0x41}};
    CComRef<IClassFactory> factory;
    // A class outside the table and a known class asked for the wrong interface fail differently:
    // the first is unavailable, while the second has a factory that does not offer IPersist.
    EXPECT_EQ(module.getClassObject(missing, IID_IClassFactory, factory.OutVoid()), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(module.getClassObject(CPlainFilter::kClsid, IID_IPersist, factory.OutVoid()), E_NOINTERFACE);
    CComRef<IBaseFilter> filter = module.Create<IBaseFilter>(CPlainFilter::kClsid, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    CComRef<IEnumPins> pins;
    ASSERT_EQ(filter->EnumPins(pins.Out()), S_OK);
    IPin* got[3] = {};
    ULONG fetched = 0;
    // The module's filter has two pins, so a request for three falls short.
    EXPECT_EQ(pins->Next(3, got, &fetched), S_FALSE);
    EXPECT_EQ(fetched, 2u);
    for (ULONG i = 0; i < fetched; ++i)
        got[i]->Release();
    // An enumerator keeps its filter alive, so it has to go first. The module still refuses to
    // unload while the filter reference remains, and agrees once that is released too.
    pins.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_FALSE);
    filter.Reset();
    EXPECT_EQ(module.canUnloadNow(), S_OK);
}

TEST(Module, PropertyPageConnectsToOneFilterAndKeepsItsSite)
{
    CTestModuleLoader module;
    ASSERT_TRUE(module.Load());
    CComRef<IPropertyPage> page = module.Create<IPropertyPage>(kModulePageClsid, IID_IPropertyPage);
    ASSERT_TRUE(page);
    CComRef<IBaseFilter> filter = module.Create<IBaseFilter>(CPlainFilter::kClsid, IID_IBaseFilter);
    ASSERT_TRUE(filter);
    CTestSite site;

    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    // One reference is the test's own and the other belongs to the page.
    EXPECT_EQ(site.references, 2u);
    // A page that has a site refuses another, even the same one, until the site is cleared with
    // null.
    EXPECT_EQ(page->SetPageSite(&site), E_UNEXPECTED);

    // Both entries are the same valid filter, so the refusal of two objects can only come from
    // their number.
    IUnknown* objects[2] = {filter.Get(), filter.Get()};
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(2, objects), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(1, nullptr), E_POINTER);
    // The site answers only IUnknown and IPropertyPageSite, so it is a valid COM object that lacks
    // what the page needs from a filter.
    IUnknown* notAFilter = &site;
    EXPECT_EQ(page->SetObjects(1, &notAFilter), E_NOINTERFACE);
    // The refused object must not leave the page half connected, so Apply still fails as it did
    // before any object was set.
    EXPECT_EQ(page->Apply(), E_UNEXPECTED);
    ASSERT_EQ(page->SetObjects(1, objects), S_OK);
    // Connecting alone changes no setting. The page is clean, and Apply succeeds with nothing to
    // write.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    EXPECT_EQ(page->Apply(), S_OK);
    // A count of zero disconnects the page from its filter; the array is not needed then, so null
    // is accepted.
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // OnDisconnect of the page answers E_UNEXPECTED when it holds nothing.
    EXPECT_EQ(page->SetObjects(0, nullptr), E_UNEXPECTED);

    EXPECT_EQ(page->Help(L""), E_NOTIMPL);
    MSG message = {};
    EXPECT_EQ(page->TranslateAccelerator(&message), E_NOTIMPL);
    // Without a window there is nothing to show or move.
    EXPECT_EQ(page->Show(SW_SHOW), E_UNEXPECTED);
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);

    // The title is the string resource of the module, not of this program.
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    EXPECT_EQ(info.cb, sizeof(PROPPAGEINFO));
    ASSERT_NE(info.pszTitle, nullptr);
    EXPECT_STREQ(info.pszTitle, L"Test Page");
    EXPECT_EQ(info.pszDocString, nullptr);
    // The title was allocated for the caller with the task allocator.
    CoTaskMemFree(info.pszTitle);

    // The site is declared after the page and so is destroyed before it. Clearing it here brings
    // the count from 2 back to 1 and keeps the page from releasing a site that no longer exists.
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    EXPECT_EQ(site.references, 1u);
    EXPECT_EQ(page->SetPageSite(nullptr), E_UNEXPECTED);
}
