// Finds the export filter the way a host should: through COM when the filter is
// registered, otherwise from qt3gpsink.dll beside this program, through the module's
// own class factory.
#pragma once

#include <windows.h>
#include <dshow.h>

#include "platform/directshow/ComRef.h"

// The filter, or empty; where names the way it was found.
CComRef<IBaseFilter> LoadExportFilter(const char** where);
