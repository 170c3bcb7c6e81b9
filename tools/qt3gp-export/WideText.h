// The tool keeps text as UTF-8, as it reads it from the wide command line, and hands
// it to the system and the filter as UTF-16, so no name or tag is limited to the ANSI
// code page.
#pragma once

#include <string>

#include "platform/win32.h"

// std::wstring on Windows.
using WideString = std::basic_string<WCHAR>;

WideString Wide(const std::string& utf8);
std::string Utf8(const WCHAR* wide);
