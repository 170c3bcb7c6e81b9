// The DirectShow and COM interface headers of mingw-w64, included in one place, and the
// filter setup records the registration code reads (AMOVIESETUP_*), which those
// headers do not declare.
#pragma once

#include "platform/win32.h"

#include <dshow.h>
#include <dvdmedia.h>
#include <mmreg.h>
#include <ocidl.h>
#include <olectl.h>

typedef REGPINTYPES AMOVIESETUP_MEDIATYPE;
typedef REGFILTERPINS AMOVIESETUP_PIN;

struct AMOVIESETUP_FILTER {
    const CLSID* clsID;
    const WCHAR* strName;
    DWORD dwMerit;
    UINT nPins;
    const AMOVIESETUP_PIN* lpPin;
};

// The end of time in 100 ns units: an open stop position.
constexpr REFERENCE_TIME MAX_TIME = 0x7FFFFFFFFFFFFFFFLL;
