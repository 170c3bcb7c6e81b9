// "Velmora QT 3GP Export": the QuickTime export filter writing 3GP files.
#pragma once

#include "filter/QuickTimeExportFilter.h"

class C3gpExportFilter : public CQuickTimeExportFilter {
public:
    static constexpr const wchar_t* kName = L"Velmora QT 3GP Export";

    C3gpExportFilter(LPUNKNOWN outer, HRESULT* phr);
    ~C3gpExportFilter() override { EndEngineUse(); }

    // The creation function of the factory table.
    static CUnknown* CreateInstance(LPUNKNOWN outer, HRESULT* phr);

private:
    CQuickTimeStartup m_startup;
};
