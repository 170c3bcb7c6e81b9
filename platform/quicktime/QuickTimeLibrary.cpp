#include "platform/quicktime/QuickTimeLibrary.h"

#include <new>

#ifdef _WIN32
const char* const CQuickTimeLibrary::kFileName = "QTMLClient.dll";
#else
const char* const CQuickTimeLibrary::kFileName = "libQTMLClient.so";
#endif

namespace {

template <class Fn>
bool Resolve(const CDynamicLibrary& library, const char* name, Fn& entryPoint)
{
    entryPoint = reinterpret_cast<Fn>(library.Find(name));
    return entryPoint != nullptr;
}

}  // namespace

const CQuickTimeLibrary* CQuickTimeLibrary::Get()
{
    static const CQuickTimeLibrary* const binding = Bind();
    return binding;
}

CQuickTimeLibrary* CQuickTimeLibrary::Bind()
{
    CQuickTimeLibrary* library = new (std::nothrow) CQuickTimeLibrary;
    if (library == nullptr)
        return nullptr;
    if (library->m_library.Open(kFileName) && library->ResolveAll())
        return library;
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
    return all;
}
