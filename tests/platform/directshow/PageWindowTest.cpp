// The property page's window: the dialog comes from the module's resources, sits in the
// frame's window, moves and shows as asked, and its messages reach the derived page.
// Runs under a virtual X display, since Wine draws windows through X.
#include <gtest/gtest.h>

#include "tests/platform/directshow/TestModuleIds.h"
#include "tests/platform/directshow/TestModuleLoader.h"
#include "tests/support/ComEnvironment.h"

namespace {

::testing::Environment* const com = ::testing::AddGlobalTestEnvironment(new CComEnvironment);

// A page site on the test's stack that records the status flags it receives. AddRef and Release
// return fixed numbers and keep no count, so the page must let go of the site before the test
// ends.
class CStatusSite : public IPropertyPageSite {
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
    STDMETHODIMP_(ULONG) AddRef() override { return 2; }
    STDMETHODIMP_(ULONG) Release() override { return 1; }
    STDMETHODIMP OnStatusChange(DWORD flags) override
    {
        // Flags are gathered with OR, so a later notification cannot hide an earlier dirty one.
        statusChanges |= flags;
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

    DWORD statusChanges = 0;
};

}  // namespace

TEST(PropertyPageWindow, DialogLivesInTheFrameAndReportsChanges)
{
    // Declared before the page and the filter so that it is destroyed after them, since both
    // objects come from the module it loads.
    CTestModuleLoader module;
    ASSERT_TRUE(module.Load());
    CComRef<IPropertyPage> page = module.Create<IPropertyPage>(kModulePageClsid, IID_IPropertyPage);
    ASSERT_TRUE(page);
    CStatusSite site;
    ASSERT_EQ(page->SetPageSite(&site), S_OK);
    IUnknown* object = nullptr;
    CComRef<IUnknown> filter;
    const CLSID plainFilter = {0x3b1c6f7e, 0x54a2, 0x4d0e, {0x9c, 0x11, 0x7a, 0x52, 0x18, 0x0e, 0x6d, 0x41}};
    filter = module.Create<IUnknown>(plainFilter, IID_IUnknown);
    ASSERT_TRUE(filter);
    object = filter.Get();
    ASSERT_EQ(page->SetObjects(1, &object), S_OK);

    // The frame is itself visible because IsWindowVisible on the dialog is true only when its
    // parent is shown too.
    HWND frame = CreateWindowExW(0, L"STATIC", L"Frame", WS_POPUP | WS_VISIBLE, 0, 0, 400, 300, nullptr, nullptr,
                                 nullptr, nullptr);
    ASSERT_NE(frame, nullptr);
    // The rectangle holds edges, not a size: 210 - 10 gives the width of 200 and 120 - 20 the
    // height of 100 that are checked below.
    RECT place = {10, 20, 210, 120};
    ASSERT_EQ(page->Activate(frame, &place, FALSE), S_OK);
    EXPECT_EQ(page->Activate(frame, &place, FALSE), E_UNEXPECTED);
    HWND dialog = GetWindow(frame, GW_CHILD);
    ASSERT_NE(dialog, nullptr);
    EXPECT_NE(GetDlgItem(dialog, IDC_MARK_CHANGED), nullptr);
    EXPECT_TRUE(IsWindowVisible(dialog));
    RECT client;
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 100);

    // The page's size is the dialog template's, in this dialog's font.
    PROPPAGEINFO info = {};
    ASSERT_EQ(page->GetPageInfo(&info), S_OK);
    // The template is 120 by 60 in dialog units. MapDialogRect turns these into pixels using the
    // dialog's font, so the expected size does not depend on the fonts installed.
    RECT templateSize = {0, 0, 120, 60};
    MapDialogRect(dialog, &templateSize);
    EXPECT_EQ(info.size.cx, templateSize.right);
    EXPECT_EQ(info.size.cy, templateSize.bottom);
    CoTaskMemFree(info.pszTitle);

    RECT moved = {0, 0, 150, 80};
    EXPECT_EQ(page->Move(&moved), S_OK);
    GetClientRect(dialog, &client);
    EXPECT_EQ(client.right, 150);
    EXPECT_EQ(page->Show(SW_HIDE), S_OK);
    EXPECT_FALSE(IsWindowVisible(dialog));
    // Only some show commands are accepted. The refused one comes while the page is hidden, and
    // the next call shows it again.
    EXPECT_EQ(page->Show(SW_MAXIMIZE), E_INVALIDARG);
    EXPECT_EQ(page->Show(SW_SHOW), S_OK);

    // The button's command goes through the page's message hook.
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);
    // SendMessageW returns only after the dialog has handled the message, so the dirty state can
    // be checked at once. The low word of WPARAM is the control's id and the high word its
    // notification code.
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDC_MARK_CHANGED, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDC_MARK_CHANGED)));
    EXPECT_EQ(page->IsPageDirty(), S_OK);
    EXPECT_TRUE(site.statusChanges & PROPPAGESTATUS_DIRTY);
    EXPECT_EQ(page->Apply(), S_OK);
    EXPECT_EQ(page->IsPageDirty(), S_FALSE);

    // Takes the dialog down but leaves the page object usable, so a second call finds no window
    // and answers E_UNEXPECTED.
    EXPECT_EQ(page->Deactivate(), S_OK);
    EXPECT_FALSE(IsWindow(dialog));
    EXPECT_EQ(page->Deactivate(), E_UNEXPECTED);
    EXPECT_EQ(page->SetObjects(0, nullptr), S_OK);
    // The site is declared after the page and is destroyed first, so the page has to drop its
    // pointer here.
    EXPECT_EQ(page->SetPageSite(nullptr), S_OK);
    DestroyWindow(frame);
}
