// IEnumPins over a filter's GetPin/GetPinCount. It holds the filter, and goes out of
// sync (VFW_E_ENUM_OUT_OF_SYNC until Reset) when the filter's pin version changes.
#pragma once

#include "platform/directshow/DirectShow.h"

class CBaseFilter;

class CEnumPins : public IEnumPins {
public:
    // Starts at the position of toCopy when given, else at the first pin.
    CEnumPins(CBaseFilter* filter, const CEnumPins* toCopy);
    CEnumPins(const CEnumPins&) = delete;
    CEnumPins& operator=(const CEnumPins&) = delete;
    virtual ~CEnumPins();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cPins, IPin** ppPins, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cPins) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumPins** ppEnum) override;

private:
    bool InSync() const;

    volatile LONG m_cRef = 0;
    CBaseFilter* const m_pFilter;
    int m_Position = 0;
    LONG m_Version;
};
