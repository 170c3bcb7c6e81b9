// IEnumMediaTypes over a pin's GetMediaType. Every type it hands out is task-allocated
// (free it with DeleteMediaType); it holds the pin and goes out of sync when the pin's
// type version changes.
#pragma once

#include "platform/directshow/DirectShow.h"

class CBasePin;

class CEnumMediaTypes : public IEnumMediaTypes {
public:
    // Starts at the position of toCopy when given, else at the first type.
    CEnumMediaTypes(CBasePin* pin, const CEnumMediaTypes* toCopy);
    CEnumMediaTypes(const CEnumMediaTypes&) = delete;
    CEnumMediaTypes& operator=(const CEnumMediaTypes&) = delete;
    virtual ~CEnumMediaTypes();

    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override;
    STDMETHODIMP_(ULONG) AddRef() override;
    STDMETHODIMP_(ULONG) Release() override;

    STDMETHODIMP Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched) override;
    STDMETHODIMP Skip(ULONG cMediaTypes) override;
    STDMETHODIMP Reset() override;
    STDMETHODIMP Clone(IEnumMediaTypes** ppEnum) override;

private:
    bool InSync() const;

    volatile LONG m_cRef = 0;
    CBasePin* const m_pPin;
    int m_Position = 0;
    LONG m_Version;
};
