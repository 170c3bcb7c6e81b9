// A property page whose window is a dialog from the module's resources. The frame
// gives it a site and the objects to edit; derived pages take their interface in
// OnConnect, drop it in OnDisconnect and handle the dialog's messages in
// OnReceiveMessage, passing what they do not handle to this class.
#pragma once

#include "platform/directshow/Unknown.h"

class CBasePropertyPage : public CUnknown, public IPropertyPage {
public:
    CBasePropertyPage(LPCTSTR name, LPUNKNOWN outer, int dialogId, int titleId);
    ~CBasePropertyPage() override;

    DECLARE_IUNKNOWN
    STDMETHODIMP NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPropertyPage
    STDMETHODIMP SetPageSite(IPropertyPageSite* pPageSite) override;
    STDMETHODIMP Activate(HWND hWndParent, LPCRECT pRect, BOOL bModal) override;
    STDMETHODIMP Deactivate() override;
    STDMETHODIMP GetPageInfo(PROPPAGEINFO* pPageInfo) override;
    // One object connects it, none disconnects it.
    STDMETHODIMP SetObjects(ULONG cObjects, IUnknown** ppUnk) override;
    STDMETHODIMP Show(UINT nCmdShow) override;
    STDMETHODIMP Move(LPCRECT pRect) override;
    STDMETHODIMP IsPageDirty() override;
    STDMETHODIMP Apply() override;
    STDMETHODIMP Help(LPCOLESTR pszHelpDir) override;
    STDMETHODIMP TranslateAccelerator(MSG* pMsg) override;

    virtual HRESULT OnConnect(IUnknown* pUnknown);
    virtual HRESULT OnDisconnect();
    virtual HRESULT OnActivate();
    virtual HRESULT OnDeactivate();
    virtual HRESULT OnApplyChanges();
    // The dialog procedure's work; the default takes WM_INITDIALOG only.
    virtual INT_PTR OnReceiveMessage(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

protected:
    // Marks the page changed and tells the frame, which then offers Apply.
    void SetDirty();

    HWND m_hwnd = nullptr;
    IPropertyPageSite* m_pPageSite = nullptr;
    bool m_bDirty = false;
    bool m_bObjectSet = false;

private:
    static INT_PTR CALLBACK DialogProc(HWND hwnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    bool GetDialogSize(SIZE* size) const;

    const int m_DialogId;
    const int m_TitleId;
};
