#include "filter/ExportPropertyPage.h"

#include <commctrl.h>

#include <new>

#include "resources/ResourceIds.h"

CExportPropertyPage::CExportPropertyPage(LPUNKNOWN outer)
    : CBasePropertyPage(nullptr, outer, IDD_EXPORT_PAGE, IDS_EXPORT_PAGE_TITLE)
{
    InitCommonControls();
}

CExportPropertyPage::~CExportPropertyPage()
{
    // A frame that never disconnected the page still gets its reference back.
    if (m_control != nullptr)
        m_control->Release();
}

CUnknown* CExportPropertyPage::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    CExportPropertyPage* page = new (std::nothrow) CExportPropertyPage(outer);
    if (page == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return page;
}

HRESULT CExportPropertyPage::OnConnect(IUnknown* object)
{
    // The page holds what the last connection gave it, nothing when that failed.
    if (m_control != nullptr) {
        m_control->Release();
        m_control = nullptr;
    }
    if (object == nullptr)
        return E_POINTER;
    if (FAILED(object->QueryInterface(IID_IQuickTimeExportControl, reinterpret_cast<void**>(&m_control)))) {
        m_control = nullptr;
        return E_NOINTERFACE;
    }
    return S_OK;
}

HRESULT CExportPropertyPage::OnDisconnect()
{
    if (m_control == nullptr)
        return E_UNEXPECTED;
    m_control->Release();
    m_control = nullptr;
    return S_OK;
}

INT_PTR CExportPropertyPage::OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && LOWORD(wParam) == IDC_ADVANCED_SETTINGS) {
        // Blocks the frame for as long as the exporter's dialog is open.
        if (m_control != nullptr)
            m_control->ShowExporterDialog();
        return TRUE;
    }
    return CBasePropertyPage::OnReceiveMessage(hwnd, message, wParam, lParam);
}
