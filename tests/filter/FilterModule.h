// The filter as a host gets it from the module file: through the module's own class
// factory, without registration.
#pragma once

#include <windows.h>
#include <dshow.h>

// The export filter from qt3gpsink.dll beside the test, or null.
IBaseFilter* CreateExportFilter();
// DllGetClassObject of the module, for tests of the factory itself.
HRESULT ModuleClassObject(REFCLSID clsid, REFIID riid, void** object);
