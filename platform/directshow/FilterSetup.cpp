/*
 * Creates the system filter mapper for a single call, writes or deletes one filter's entry through
 * it and releases it again, so the calling thread must already have COM initialised.
 */
#include "platform/directshow/FilterSetup.h"

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, bool bRegister)
{
    if (setup == nullptr || setup->clsID == nullptr)
        return E_POINTER;
    IFilterMapper2* mapper = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_IFilterMapper2,
                                  reinterpret_cast<void**>(&mapper));
    if (FAILED(hr))
        return hr;
    if (bRegister) {
        REGFILTER2 filter = {};
        // Version 1 is the REGFILTER2 layout whose pins are given by cPins and rgPins, the two
        // members filled in below.
        filter.dwVersion = 1;
        filter.dwMerit = setup->dwMerit;
        filter.cPins = setup->nPins;
        filter.rgPins = setup->lpPin;
        hr = mapper->RegisterFilter(*setup->clsID, setup->strName, nullptr, &CLSID_LegacyAmFilterCategory, nullptr,
                                    &filter);
    } else {
        hr = mapper->UnregisterFilter(&CLSID_LegacyAmFilterCategory, nullptr, *setup->clsID);
        // Removing what is not there leaves the wanted state.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND))
            hr = S_OK;
    }
    mapper->Release();
    return hr;
}
