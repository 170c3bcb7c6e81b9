#include "platform/quicktime/QuickTimeLibrary.h"

#include <new>

#include "platform/win32.h"

#ifdef _WIN32
const char* const CQuickTimeLibrary::kFileName = "QTMLClient.dll";
#else
const char* const CQuickTimeLibrary::kFileName = "libQTMLClient.so";
#endif

namespace {

// Fn is deduced from the member passed in, so the cast follows that member's declared type. The
// export is matched by name alone.
template <class Fn>
bool Resolve(const CDynamicLibrary& library, const char* name, Fn& entryPoint)
{
    entryPoint = reinterpret_cast<Fn>(library.Find(name));
    return entryPoint != nullptr;
}

}  // namespace

const CQuickTimeLibrary* CQuickTimeLibrary::Get()
{
    return Bound(nullptr);
}

uint32_t CQuickTimeLibrary::BindError()
{
    // Asking for the error first is fine: this call makes the binding itself if none was tried.
    uint32_t error = 0;
    Bound(&error);
    return error;
}

const CQuickTimeLibrary* CQuickTimeLibrary::Bound(uint32_t* error)
{
    // Must stand before binding, whose initializer writes it. Threads that arrive during that
    // initializer wait for it, so they read the final code.
    static uint32_t bindError = 0;
    static const CQuickTimeLibrary* const binding = Bind(bindError);
    if (error != nullptr)
        *error = bindError;
    return binding;
}

CQuickTimeLibrary* CQuickTimeLibrary::Bind(uint32_t& error)
{
    CQuickTimeLibrary* library = new (std::nothrow) CQuickTimeLibrary;
    // Set ahead of the null test so that the early return already carries its reason.
    error = ERROR_NOT_ENOUGH_MEMORY;
    if (library == nullptr)
        return nullptr;
    if (!library->m_library.Open(kFileName))
        error = ERROR_MOD_NOT_FOUND;
    else if (!library->ResolveAll())
        error = ERROR_PROC_NOT_FOUND;
    else
        error = 0;
    if (error == 0)
        return library;
    // Destroying the object also closes the library if it was opened, through the destructor of
    // m_library.
    delete library;
    return nullptr;
}

bool CQuickTimeLibrary::ResolveAll()
{
    const CDynamicLibrary& l = m_library;
    bool all = true;
    all &= Resolve(l, "InitializeQTML", InitializeQTML);
    all &= Resolve(l, "TerminateQTML", TerminateQTML);
    all &= Resolve(l, "EnterMovies", EnterMovies);
    all &= Resolve(l, "ExitMovies", ExitMovies);
    all &= Resolve(l, "FindNextComponent", FindNextComponent);
    all &= Resolve(l, "OpenComponent", OpenComponent);
    all &= Resolve(l, "OpenDefaultComponent", OpenDefaultComponent);
    all &= Resolve(l, "CloseComponent", CloseComponent);
    all &= Resolve(l, "FSMakeFSSpec", FSMakeFSSpec);
    all &= Resolve(l, "QTNewAlias", QTNewAlias);
    all &= Resolve(l, "NewHandle", NewHandle);
    all &= Resolve(l, "NewHandleClear", NewHandleClear);
    all &= Resolve(l, "HLock", HLock);
    all &= Resolve(l, "HUnlock", HUnlock);
    all &= Resolve(l, "GetHandleSize", GetHandleSize);
    all &= Resolve(l, "DisposeHandle", DisposeHandle);
    all &= Resolve(l, "QTDisposeAtomContainer", QTDisposeAtomContainer);
    all &= Resolve(l, "MovieExportDoUserDialog", MovieExportDoUserDialog);
    all &= Resolve(l, "MovieExportFromProceduresToDataRef", MovieExportFromProceduresToDataRef);
    all &= Resolve(l, "MovieExportAddDataSource", MovieExportAddDataSource);
    all &= Resolve(l, "MovieExportGetSettingsAsAtomContainer", MovieExportGetSettingsAsAtomContainer);
    all &= Resolve(l, "MovieExportSetSettingsFromAtomContainer", MovieExportSetSettingsFromAtomContainer);
    all &= Resolve(l, "MovieExportDisposeGetDataAndPropertiesProcs", MovieExportDisposeGetDataAndPropertiesProcs);
    all &= Resolve(l, "SCGetInfo", SCGetInfo);
    all &= Resolve(l, "SCSetSettingsFromAtomContainer", SCSetSettingsFromAtomContainer);
    Resolve(l, "QTGetComponentProperty", QTGetComponentProperty);
    return all;
}
