// A small filter for unit tests of the base classes: input pins that accept one major
// type (any with GUID_NULL), an Active answer the test chooses, and the protected
// version counters within reach.
#pragma once

#include <string>
#include <vector>

#include "platform/directshow/Streams.h"

// Tests steer this pin by writing its public fields directly, and the next call reads them without
// taking a lock.
class CPlainInputPin : public CBaseInputPin {
public:
    CPlainInputPin(CBaseFilter* filter, CCritSec* lock, HRESULT* phr, LPCWSTR name)
        : CBaseInputPin(TEXT("Plain Input"), filter, lock, phr, name)
    {
    }

    HRESULT CheckMediaType(const CMediaType* pmt) override
    {
        // With accepted left at GUID_NULL every type passes; with MEDIATYPE_Video set, an audio
        // type gets refusal, which is S_FALSE unless the test changed it.
        if (accepted != GUID_NULL && pmt->majortype != accepted)
            return refusal;
        return S_OK;
    }
    HRESULT Active() override
    {
        // The base Active is not called, so activeAnswer alone decides the result. Inactive does
        // go on to the base.
        ++activations;
        return activeAnswer;
    }
    HRESULT Inactive() override
    {
        ++deactivations;
        return CBaseInputPin::Inactive();
    }
    void ChangeTypes() { IncrementTypeVersion(); }

    GUID accepted = GUID_NULL;
    HRESULT refusal = S_FALSE;
    HRESULT activeAnswer = S_OK;
    int activations = 0;
    int deactivations = 0;
};

class CPlainFilter : public CBaseFilter {
public:
    // m_lock is constructed after the base class, so the base constructor receives the address of
    // a lock that cannot be entered yet.
    explicit CPlainFilter(int pins) : CBaseFilter(TEXT("Plain Filter"), nullptr, &m_lock, kClsid)
    {
        HRESULT hr = S_OK;
        // A count of 2 gives pins named "In 0" and "In 1"; zero or less gives none.
        for (int n = 0; n < pins; ++n) {
            std::wstring name = L"In " + std::to_wstring(n);
            m_pins.push_back(new CPlainInputPin(this, &m_lock, &hr, name.c_str()));
        }
    }
    ~CPlainFilter() override
    {
        // The filter owns its pins. They were given the address of m_lock, which still exists
        // while this body runs.
        for (CPlainInputPin* pin : m_pins)
            delete pin;
    }

    int GetPinCount() override { return static_cast<int>(m_pins.size()); }
    CBasePin* GetPin(int n) override { return n >= 0 && n < GetPinCount() ? m_pins[n] : nullptr; }
    // Unlike GetPin, this has no range check: n must lie between 0 and GetPinCount() - 1.
    CPlainInputPin* Pin(int n) const { return m_pins[n]; }
    void ChangePins() { IncrementPinVersion(); }

    static constexpr CLSID kClsid = {0x3b1c6f7e, 0x54a2, 0x4d0e, {0x9c, 0x11, 0x7a, 0x52, 0x18, 0x0e, 0x6d, 0x41}};

private:
    CCritSec m_lock;
    std::vector<CPlainInputPin*> m_pins;
};
