// The module's factory table and filter setup data, and its registration entry points.
#include "filter/3gpExportFilter.h"
#include "filter/ExportPropertyPage.h"
#include "platform/directshow/DllEntry.h"

namespace {

const AMOVIESETUP_MEDIATYPE kAnyMediaType = {&GUID_NULL, &GUID_NULL};

// Setup pins are recorded by these names; the pins of a created filter are "Video In"
// and "Audio In".
AMOVIESETUP_PIN kSetupPins[] = {
    {const_cast<LPWSTR>(L"Video Input"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyMediaType},
    {const_cast<LPWSTR>(L"Audio Input"), TRUE, FALSE, FALSE, FALSE, &CLSID_NULL, nullptr, 1, &kAnyMediaType},
};

const AMOVIESETUP_FILTER kFilterSetup = {&CLSID_Qt3gpExportFilter, C3gpExportFilter::kName, MERIT_DO_NOT_USE, 2,
                                         kSetupPins};

}  // namespace

// The page is served too, so that a host's property frame can create the page the
// filter names; it is a COM server only, not a filter.
CFactoryTemplate g_Templates[] = {
    {C3gpExportFilter::kName, &CLSID_Qt3gpExportFilter, C3gpExportFilter::CreateInstance, nullptr, &kFilterSetup},
    {L"Velmora QT 3GP Export Property Page", &CLSID_Qt3gpExportPropertyPage, CExportPropertyPage::CreateInstance,
     nullptr, nullptr},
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
