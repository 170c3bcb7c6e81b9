// An owned pair of zero-terminated texts. Both are the empty text until set.
#pragma once

#include <cstdint>

class CNameValue {
public:
    CNameValue();
    CNameValue(const CNameValue&) = delete;
    CNameValue& operator=(const CNameValue&) = delete;
    virtual ~CNameValue();

    const char* Name() const { return m_name; }
    const char* Value() const { return m_value; }
    // Both keep the old text when no memory could be had for the new one.
    bool SetName(const char* text);
    bool SetValue(const char* text);
    // The first four bytes of the name as a little-endian number; 0 without a name.
    uint32_t NameAsCode() const;

private:
    char* m_name;
    char* m_value;
};
