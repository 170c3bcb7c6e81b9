// qt3gpsink.dll and QTMLClient.dll as a host finds them beside the program: the
// module's entry points, objects made by its class factory, and the client layer's
// test hook that answers the exporter's next settings dialog.
#pragma once

#include <windows.h>

#include <string>

HMODULE ExportModule();
HRESULT ModuleClassObject(REFCLSID clsid, REFIID riid, void** object);
HRESULT ModuleCanUnloadNow();
// An object of the module's factory table, through its class factory.
HRESULT CreateModuleObject(REFCLSID clsid, REFIID riid, void** object);

enum class EDialogAnswer { kCancel = 0, kAccept = 1 };
// The next exporter dialog in this process answers without showing itself; accepting
// with null settings keeps the exporter's current settings. False without the hook.
bool ScriptNextDialog(EDialogAnswer answer, const void* settings = nullptr, long size = 0);

// A path in the folder beside bin/ that the tests of one folder write into, created.
std::string OutputFolder(const char* name);
std::wstring Wide(const std::string& text);
