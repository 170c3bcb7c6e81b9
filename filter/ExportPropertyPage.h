// The export filter's property page: one button, "Advanced Settings...", that opens
// the exporter's own settings dialog through the filter's IQuickTimeExportControl.
// The settings the user confirms stay in the filter, so the page is never dirty and
// the frame's Apply has nothing to do.
#pragma once

#include "include/qt3gpsink.h"
#include "platform/directshow/BasePropertyPage.h"

class CExportPropertyPage : public CBasePropertyPage {
public:
    explicit CExportPropertyPage(LPUNKNOWN outer);
    ~CExportPropertyPage() override;

    // The creation function of the factory table.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

    HRESULT OnConnect(IUnknown* object) override;
    HRESULT OnDisconnect() override;
    INT_PTR OnReceiveMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    IQuickTimeExportControl* m_control = nullptr;
};
