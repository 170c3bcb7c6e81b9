// The run-time binding to a QuickTime client library: QTMLClient.dll (libQTMLClient.so on
// Linux), found beside the module first, then by the system's search. Every entry point
// the module uses is resolved by name; if the library is missing or lacks one of them
// there is no binding at all, so nothing of a partial library is ever called. The one
// exception is QTGetComponentProperty, which only reports: it is null in a library
// without it.
//
// The binding is made once per process, on the first Get, and kept until the process
// ends: components and handles of the library may be in use anywhere in the process, so
// it is never unloaded. A failed binding is not retried.
#pragma once

#include <cstdint>

#include "platform/quicktime/DynamicLibrary.h"
#include "platform/quicktime/QuickTimeEntryPoints.h"

class CQuickTimeLibrary {
public:
    // The file name of the client library on this system.
    static const char* const kFileName;

    // The process-wide binding, or null without a usable client library.
    static const CQuickTimeLibrary* Get();
    // Why Get answers null: ERROR_MOD_NOT_FOUND without the library, ERROR_PROC_NOT_FOUND
    // when it lacks an entry point, ERROR_NOT_ENOUGH_MEMORY; 0 once bound.
    static uint32_t BindError();

    CQuickTimeLibrary(const CQuickTimeLibrary&) = delete;
    CQuickTimeLibrary& operator=(const CQuickTimeLibrary&) = delete;
    virtual ~CQuickTimeLibrary() = default;

    InitializeQTMLFn InitializeQTML = nullptr;
    TerminateQTMLFn TerminateQTML = nullptr;
    EnterMoviesFn EnterMovies = nullptr;
    ExitMoviesFn ExitMovies = nullptr;
    FindNextComponentFn FindNextComponent = nullptr;
    OpenComponentFn OpenComponent = nullptr;
    OpenDefaultComponentFn OpenDefaultComponent = nullptr;
    CloseComponentFn CloseComponent = nullptr;
    FSMakeFSSpecFn FSMakeFSSpec = nullptr;
    QTNewAliasFn QTNewAlias = nullptr;
    NewHandleFn NewHandle = nullptr;
    NewHandleClearFn NewHandleClear = nullptr;
    HLockFn HLock = nullptr;
    HUnlockFn HUnlock = nullptr;
    GetHandleSizeFn GetHandleSize = nullptr;
    DisposeHandleFn DisposeHandle = nullptr;
    QTDisposeAtomContainerFn QTDisposeAtomContainer = nullptr;
    MovieExportDoUserDialogFn MovieExportDoUserDialog = nullptr;
    MovieExportFromProceduresToDataRefFn MovieExportFromProceduresToDataRef = nullptr;
    MovieExportAddDataSourceFn MovieExportAddDataSource = nullptr;
    MovieExportGetSettingsAsAtomContainerFn MovieExportGetSettingsAsAtomContainer = nullptr;
    MovieExportSetSettingsFromAtomContainerFn MovieExportSetSettingsFromAtomContainer = nullptr;
    MovieExportDisposeGetDataAndPropertiesProcsFn MovieExportDisposeGetDataAndPropertiesProcs = nullptr;
    SCGetInfoFn SCGetInfo = nullptr;
    SCSetSettingsFromAtomContainerFn SCSetSettingsFromAtomContainer = nullptr;
    QTGetComponentPropertyFn QTGetComponentProperty = nullptr;

private:
    CQuickTimeLibrary() = default;
    static const CQuickTimeLibrary* Bound(uint32_t* error);
    static CQuickTimeLibrary* Bind(uint32_t& error);
    bool ResolveAll();

    CDynamicLibrary m_library;
};
