/*
 * Runs a COM property page as a modeless dialog built from a resource template. Activate creates
 * the window and Deactivate destroys it; a non-null m_hwnd marks the time between, and Show and
 * Move refuse to work outside it. DialogProc ties the window to its page and passes messages on to
 * OnReceiveMessage. SetDirty records an edit, which Apply hands to OnApplyChanges, provided an
 * object has been accepted and a site is present.
 */
#include "platform/directshow/BasePropertyPage.h"

#include <cwchar>

#include "platform/directshow/ModuleHandle.h"

namespace {

// The probe window needs its own procedure: DialogProc would take its zero creation parameter for
// a page and write through it.
INT_PTR CALLBACK MeasureProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

}  // namespace

CBasePropertyPage::CBasePropertyPage(LPCTSTR name, LPUNKNOWN outer, int dialogId, int titleId)
    : CUnknown(name, outer), m_DialogId(dialogId), m_TitleId(titleId)
{
}

CBasePropertyPage::~CBasePropertyPage()
{
    // The derived part is already gone here, so messages sent during the destruction reach this
    // class's own OnReceiveMessage.
    if (m_hwnd != nullptr)
        DestroyWindow(m_hwnd);
    if (m_pPageSite != nullptr)
        m_pPageSite->Release();
}

STDMETHODIMP CBasePropertyPage::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    if (riid == IID_IPropertyPage)
        return GetInterface(static_cast<IPropertyPage*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

STDMETHODIMP CBasePropertyPage::SetPageSite(IPropertyPageSite* pPageSite)
{
    if (pPageSite != nullptr) {
        // A second site is refused until a null call gives back the first, so a held reference is
        // not overwritten and lost.
        if (m_pPageSite != nullptr)
            return E_UNEXPECTED;
        m_pPageSite = pPageSite;
        m_pPageSite->AddRef();
        return S_OK;
    }
    if (m_pPageSite == nullptr)
        return E_UNEXPECTED;
    m_pPageSite->Release();
    m_pPageSite = nullptr;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Activate(HWND hWndParent, LPCRECT pRect, BOOL)
{
    if (pRect == nullptr)
        return E_POINTER;
    if (m_hwnd != nullptr)
        return E_UNEXPECTED;
    HWND dialog = CreateDialogParamW(ModuleHandle(), MAKEINTRESOURCEW(m_DialogId), hWndParent, DialogProc,
                                     reinterpret_cast<LPARAM>(this));
    if (dialog == nullptr)
        return E_OUTOFMEMORY;
    m_hwnd = dialog;
    // OnActivate runs with the dialog created but not yet placed and shown. If it fails, the
    // window goes and m_hwnd is cleared, so Activate can be tried again.
    HRESULT hr = OnActivate();
    if (FAILED(hr)) {
        DestroyWindow(m_hwnd);
        m_hwnd = nullptr;
        return hr;
    }
    Move(pRect);
    return Show(SW_SHOWNORMAL);
}

STDMETHODIMP CBasePropertyPage::Deactivate()
{
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    // The window still exists at this point, so OnDeactivate can read its controls. A failure is
    // passed on but does not keep the window.
    HRESULT hr = OnDeactivate();
    DestroyWindow(m_hwnd);
    m_hwnd = nullptr;
    return hr;
}

bool CBasePropertyPage::GetDialogSize(SIZE* size) const
{
    // Dialog units depend on the dialog's font, so the template is measured as a window.
    HWND probe = CreateDialogParamW(ModuleHandle(), MAKEINTRESOURCEW(m_DialogId), GetDesktopWindow(), MeasureProc, 0);
    if (probe == nullptr)
        return false;
    RECT rect;
    GetWindowRect(probe, &rect);
    size->cx = rect.right - rect.left;
    size->cy = rect.bottom - rect.top;
    DestroyWindow(probe);
    return true;
}

STDMETHODIMP CBasePropertyPage::GetPageInfo(PROPPAGEINFO* pPageInfo)
{
    if (pPageInfo == nullptr)
        return E_POINTER;
    const WCHAR* text = nullptr;
    // With a buffer size of 0, LoadStringW stores a pointer to the read-only resource text instead
    // of copying it. That text need not end in a null, so a title of 5 characters gets (5 + 1) * 2
    // = 12 bytes and its own terminator. The caller frees it with CoTaskMemFree.
    int length = LoadStringW(ModuleHandle(), static_cast<UINT>(m_TitleId), reinterpret_cast<LPWSTR>(&text), 0);
    if (length < 0 || text == nullptr)
        length = 0;
    LPOLESTR title = static_cast<LPOLESTR>(CoTaskMemAlloc((length + 1) * sizeof(WCHAR)));
    if (title == nullptr)
        return E_OUTOFMEMORY;
    std::wmemcpy(title, text != nullptr ? text : L"", static_cast<size_t>(length));
    title[length] = L'\0';

    pPageInfo->cb = sizeof(PROPPAGEINFO);
    pPageInfo->pszTitle = title;
    // The size stays 0 by 0 when the template cannot be measured; the call still succeeds.
    pPageInfo->size.cx = 0;
    pPageInfo->size.cy = 0;
    GetDialogSize(&pPageInfo->size);
    pPageInfo->pszDocString = nullptr;
    pPageInfo->pszHelpFile = nullptr;
    pPageInfo->dwHelpContext = 0;
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::SetObjects(ULONG cObjects, IUnknown** ppUnk)
{
    if (cObjects == 1) {
        if (ppUnk == nullptr || *ppUnk == nullptr)
            return E_POINTER;
        HRESULT hr = OnConnect(*ppUnk);
        // A refused object leaves this false, and Apply then answers E_UNEXPECTED.
        m_bObjectSet = SUCCEEDED(hr);
        return hr;
    }
    if (cObjects == 0) {
        m_bObjectSet = false;
        return OnDisconnect();
    }
    return E_UNEXPECTED;
}

STDMETHODIMP CBasePropertyPage::Show(UINT nCmdShow)
{
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    if (nCmdShow != SW_SHOW && nCmdShow != SW_SHOWNORMAL && nCmdShow != SW_HIDE)
        return E_INVALIDARG;
    ShowWindow(m_hwnd, static_cast<int>(nCmdShow));
    InvalidateRect(m_hwnd, nullptr, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::Move(LPCRECT pRect)
{
    if (pRect == nullptr)
        return E_POINTER;
    if (m_hwnd == nullptr)
        return E_UNEXPECTED;
    // MoveWindow takes a width, not a right edge: left 10 and right 330 give 320.
    MoveWindow(m_hwnd, pRect->left, pRect->top, pRect->right - pRect->left, pRect->bottom - pRect->top, TRUE);
    return S_OK;
}

STDMETHODIMP CBasePropertyPage::IsPageDirty()
{
    return m_bDirty ? S_OK : S_FALSE;
}

STDMETHODIMP CBasePropertyPage::Apply()
{
    if (!m_bObjectSet || m_pPageSite == nullptr)
        return E_UNEXPECTED;
    if (!m_bDirty)
        return S_OK;
    HRESULT hr = OnApplyChanges();
    // Only success clears the flag; after a failure the page stays dirty and Apply can run again.
    if (SUCCEEDED(hr))
        m_bDirty = false;
    return hr;
}

STDMETHODIMP CBasePropertyPage::Help(LPCOLESTR)
{
    return E_NOTIMPL;
}

STDMETHODIMP CBasePropertyPage::TranslateAccelerator(MSG*)
{
    return E_NOTIMPL;
}

HRESULT CBasePropertyPage::OnConnect(IUnknown*)
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnDisconnect()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnActivate()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnDeactivate()
{
    return S_OK;
}

HRESULT CBasePropertyPage::OnApplyChanges()
{
    return S_OK;
}

INT_PTR CBasePropertyPage::OnReceiveMessage(HWND, UINT uMsg, WPARAM, LPARAM)
{
    // TRUE lets the dialog manager put the focus on the first control.
    return uMsg == WM_INITDIALOG ? TRUE : FALSE;
}

void CBasePropertyPage::SetDirty()
{
    m_bDirty = true;
    if (m_pPageSite != nullptr)
        m_pPageSite->OnStatusChange(PROPPAGESTATUS_DIRTY);
}

INT_PTR CALLBACK CBasePropertyPage::DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    CBasePropertyPage* page;
    if (uMsg == WM_INITDIALOG) {
        page = reinterpret_cast<CBasePropertyPage*>(lParam);
        // Later messages do not carry the page pointer, so it is kept in the dialog's DWLP_USER
        // slot.
        SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
        // CreateDialogParamW has not returned yet, so this lets a WM_INITDIALOG handler use
        // m_hwnd.
        page->m_hwnd = hwnd;
    } else {
        page = reinterpret_cast<CBasePropertyPage*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    }
    // Messages that come before WM_INITDIALOG find no page yet.
    if (page == nullptr)
        return FALSE;
    return page->OnReceiveMessage(hwnd, uMsg, wParam, lParam);
}
