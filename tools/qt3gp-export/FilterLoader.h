// Finds the export filter the way a host should: through COM when the filter is
// registered, otherwise from qt3gpsink.dll beside this program, through the module's
// own class factory.
#pragma once

#include <windows.h>
#include <dshow.h>

// The filter with one reference, or null; where names the way it was found.
IBaseFilter* LoadExportFilter(const char** where);
