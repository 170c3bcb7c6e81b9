// An ordered list of owned name/value pairs; Set replaces a value in place, so the
// order stays that of first insertion.
#pragma once

#include <cstdint>

#include "utils/NameValue.h"
#include "utils/PtrArray.h"

class CNameValueList {
public:
    CNameValueList() = default;
    CNameValueList(const CNameValueList&) = delete;
    CNameValueList& operator=(const CNameValueList&) = delete;
    virtual ~CNameValueList();

    int Count() const { return m_pairs.Count(); }
    CNameValue* At(int index) const { return static_cast<CNameValue*>(m_pairs.At(index)); }
    CNameValue* FindByName(const char* text) const;
    CNameValue* FindByValue(const char* text) const;
    // False when no memory could be had; the list is then unchanged.
    bool Set(const char* name, const char* value);
    bool SetByCode(uint32_t code, const char* value);
    void Clear();

private:
    CPtrArray m_pairs;
};
