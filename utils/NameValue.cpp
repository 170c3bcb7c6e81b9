/*
 * Holds two heap texts, both changed through one helper that allocates the new copy before it
 * frees the old one. Null is stored as the empty text.
 */
#include "utils/NameValue.h"

#include <cstring>
#include <new>

namespace {

char* CopyOf(const char* text)
{
    if (text == nullptr)
        text = "";
    size_t length = std::strlen(text);
    char* copy = new (std::nothrow) char[length + 1];
    if (copy != nullptr)
        std::memcpy(copy, text, length + 1);
    return copy;
}

bool Replace(char*& field, const char* text)
{
    char* copy = CopyOf(text);
    if (copy == nullptr)
        return false;
    // Freed only after copying, so text may point into the old field itself.
    delete[] field;
    field = copy;
    return true;
}

}  // namespace

CNameValue::CNameValue() : m_name(CopyOf("")), m_value(CopyOf("")) {}

CNameValue::~CNameValue()
{
    delete[] m_name;
    delete[] m_value;
}

bool CNameValue::SetName(const char* text)
{
    return Replace(m_name, text);
}

bool CNameValue::SetValue(const char* text)
{
    return Replace(m_value, text);
}

uint32_t CNameValue::NameAsCode() const
{
    // The constructor's allocation can fail and leave null here.
    if (m_name == nullptr || m_name[0] == '\0')
        return 0;
    uint8_t bytes[4] = {};
    size_t length = std::strlen(m_name);
    std::memcpy(bytes, m_name, length < sizeof bytes ? length : sizeof bytes);
    // "AB" gives 0x4241, as unused bytes stay zero.
    return bytes[0] | (bytes[1] << 8) | (bytes[2] << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}
