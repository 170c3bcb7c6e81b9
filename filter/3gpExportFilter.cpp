#include "filter/3gpExportFilter.h"

#include <new>

C3gpExportFilter::C3gpExportFilter(LPUNKNOWN outer, HRESULT*)
    : CQuickTimeExportFilter(TEXT("Velmora QT 3GP Export"), outer, CLSID_Qt3gpExportFilter)
{
    SetExporterSubtype(kMovieExport3gppSubType);
}

CUnknown* C3gpExportFilter::CreateInstance(LPUNKNOWN outer, HRESULT* phr)
{
    C3gpExportFilter* filter = new (std::nothrow) C3gpExportFilter(outer, phr);
    if (filter == nullptr && phr != nullptr)
        *phr = E_OUTOFMEMORY;
    return filter;
}
