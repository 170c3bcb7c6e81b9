// A filter module built the way the export filter's is: a factory table, setup data,
// the entry points of our base classes, resources. It serves a plain two-pin filter
// (registered with the filter mapper) and a property page (a COM server only).
#include "platform/directshow/DllEntry.h"
#include "platform/directshow/Streams.h"
#include "tests/platform/directshow/PlainFilter.h"
#include "tests/platform/directshow/TestModuleIds.h"

namespace {

class CTestPage : public CBasePropertyPage {
public:
    explicit CTestPage(LPUNKNOWN outer)
        : CBasePropertyPage(TEXT("Test Page"), outer, IDD_TEST_PAGE, IDS_TEST_PAGE_TITLE)
    {
    }
    ~CTestPage() override
    {
        if (m_filter != nullptr)
            m_filter->Release();
    }

    HRESULT OnConnect(IUnknown* object) override
    {
        return object->QueryInterface(IID_IBaseFilter, reinterpret_cast<void**>(&m_filter));
    }
    HRESULT OnDisconnect() override
    {
        if (m_filter == nullptr)
            return E_UNEXPECTED;
        m_filter->Release();
        m_filter = nullptr;
        return S_OK;
    }
    INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam) override
    {
        if (uMsg == WM_COMMAND && LOWORD(wParam) == IDC_MARK_CHANGED) {
            SetDirty();
            return TRUE;
        }
        return CBasePropertyPage::OnReceiveMessage(hwnd, uMsg, wParam, lParam);
    }

private:
    IBaseFilter* m_filter = nullptr;
};

CUnknown* CreateFilter(LPUNKNOWN, HRESULT* phr)
{
    CPlainFilter* filter = new (std::nothrow) CPlainFilter(2);
    if (filter == nullptr)
        *phr = E_OUTOFMEMORY;
    return filter;
}

CUnknown* CreatePage(LPUNKNOWN outer, HRESULT* phr)
{
    CTestPage* page = new (std::nothrow) CTestPage(outer);
    if (page == nullptr)
        *phr = E_OUTOFMEMORY;
    return page;
}

// REGFILTERPINS names are not const in the headers, so the names are arrays of ours.
WCHAR g_videoPinName[] = L"Video Input";
WCHAR g_audioPinName[] = L"Audio Input";

const AMOVIESETUP_MEDIATYPE kAnyType = {&GUID_NULL, &GUID_NULL};

const AMOVIESETUP_PIN kSetupPins[] = {
    {g_videoPinName, TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
    {g_audioPinName, TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyType},
};

const AMOVIESETUP_FILTER kSetupFilter = {&CPlainFilter::kClsid, L"Plain Test Filter", MERIT_DO_NOT_USE, 2,
                                         kSetupPins};

}  // namespace

CFactoryTemplate g_Templates[] = {
    {L"Plain Test Filter", &CPlainFilter::kClsid, CreateFilter, nullptr, &kSetupFilter},
    {L"Test Page", &kModulePageClsid, CreatePage, nullptr, nullptr},
};
int g_cTemplates = sizeof(g_Templates) / sizeof(g_Templates[0]);

STDAPI DllRegisterServer()
{
    return AMovieDllRegisterServer2(TRUE);
}

STDAPI DllUnregisterServer()
{
    return AMovieDllRegisterServer2(FALSE);
}
