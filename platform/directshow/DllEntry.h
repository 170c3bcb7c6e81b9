// Module entry points served from the module's factory table (FactoryTemplate.h).
// DllGetClassObject and DllCanUnloadNow are defined here, under their exported names;
// the module's DllRegisterServer and DllUnregisterServer call AMovieDllRegisterServer2,
// and a module with init routines calls DllEntryPoint from its DllMain.
#pragma once

#include "platform/directshow/FactoryTemplate.h"

extern CFactoryTemplate g_Templates[];
extern int g_cTemplates;

// TRUE: every entry becomes an in-process server (HKCR\CLSID\{clsid} with its name,
// InprocServer32 with this module's path and ThreadingModel Both) and every entry with
// setup data a filter of the legacy filter category. FALSE removes both again.
STDAPI AMovieDllRegisterServer2(BOOL bRegister);

// Runs the init routines of the table on process attach (TRUE) and detach (FALSE).
BOOL WINAPI DllEntryPoint(HINSTANCE hInstance, ULONG ulReason, LPVOID pv);
