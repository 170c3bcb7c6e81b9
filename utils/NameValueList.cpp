/*
 * Maps names to values by linear search over an array of pointers whose pairs this class creates
 * and deletes. Setting first looks for the name and adds a pair only when none matches.
 */
#include "utils/NameValueList.h"

#include <cstring>
#include <new>

namespace {

bool SameText(const char* a, const char* b)
{
    // Case-sensitive; null matches nothing, not even an empty text.
    return a != nullptr && b != nullptr && std::strcmp(a, b) == 0;
}

}  // namespace

CNameValueList::~CNameValueList()
{
    Clear();
}

void CNameValueList::Clear()
{
    // The array holds bare pointers, so the pairs must be deleted before it is emptied.
    for (int i = 0; i < Count(); ++i)
        delete At(i);
    m_pairs.Clear();
}

CNameValue* CNameValueList::FindByName(const char* text) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameText(At(i)->Name(), text))
            return At(i);
    }
    return nullptr;
}

CNameValue* CNameValueList::FindByValue(const char* text) const
{
    for (int i = 0; i < Count(); ++i) {
        if (SameText(At(i)->Value(), text))
            return At(i);
    }
    return nullptr;
}

bool CNameValueList::Set(const char* name, const char* value)
{
    if (CNameValue* existing = FindByName(name))
        return existing->SetValue(value);
    CNameValue* pair = new (std::nothrow) CNameValue;
    // Add comes last, so only a completely filled pair enters the list.
    if (pair == nullptr || !pair->SetName(name) || !pair->SetValue(value) || m_pairs.Add(pair) < 0) {
        delete pair;
        return false;
    }
    return true;
}

bool CNameValueList::SetByCode(uint32_t code, const char* value)
{
    // Lowest byte first, so 0x4241 becomes "AB"; a zero byte ends the name early.
    char name[5] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF),
                    static_cast<char>((code >> 16) & 0xFF), static_cast<char>(code >> 24), '\0'};
    return Set(name, value);
}
