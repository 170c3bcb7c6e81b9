// The exported entry points: each checks its instance and hands over to the component
// or service behind it.
#include "qtml/client/QTMLClient.h"

#include <type_traits>

#include "qtml/client/ClientStartup.h"
#include "qtml/client/ComponentRegistry.h"
#include "qtml/client/DialogScript.h"
#include "qtml/client/ExportTuning.h"
#include "qtml/client/FileAliases.h"
#include "qtml/client/Handles.h"

// The exports have exactly the signatures the module's binding resolves.
#define QTML_SAME_SIGNATURE(name) \
    static_assert(std::is_same<decltype(&name), name##Fn>::value, #name " differs from its binding")
QTML_SAME_SIGNATURE(InitializeQTML);
QTML_SAME_SIGNATURE(TerminateQTML);
QTML_SAME_SIGNATURE(EnterMovies);
QTML_SAME_SIGNATURE(ExitMovies);
QTML_SAME_SIGNATURE(FindNextComponent);
QTML_SAME_SIGNATURE(OpenComponent);
QTML_SAME_SIGNATURE(CloseComponent);
QTML_SAME_SIGNATURE(OpenDefaultComponent);
QTML_SAME_SIGNATURE(FSMakeFSSpec);
QTML_SAME_SIGNATURE(QTNewAlias);
QTML_SAME_SIGNATURE(NewHandle);
QTML_SAME_SIGNATURE(NewHandleClear);
QTML_SAME_SIGNATURE(HLock);
QTML_SAME_SIGNATURE(HUnlock);
QTML_SAME_SIGNATURE(GetHandleSize);
QTML_SAME_SIGNATURE(DisposeHandle);
QTML_SAME_SIGNATURE(QTDisposeAtomContainer);
QTML_SAME_SIGNATURE(MovieExportDoUserDialog);
QTML_SAME_SIGNATURE(MovieExportFromProceduresToDataRef);
QTML_SAME_SIGNATURE(MovieExportAddDataSource);
QTML_SAME_SIGNATURE(MovieExportGetSettingsAsAtomContainer);
QTML_SAME_SIGNATURE(MovieExportSetSettingsFromAtomContainer);
QTML_SAME_SIGNATURE(MovieExportDisposeGetDataAndPropertiesProcs);
QTML_SAME_SIGNATURE(SCGetInfo);
QTML_SAME_SIGNATURE(SCSetSettingsFromAtomContainer);
QTML_SAME_SIGNATURE(QTGetComponentProperty);
QTML_SAME_SIGNATURE(QTMLScriptNextDialog);
QTML_SAME_SIGNATURE(QTMLSetLargeFileThreshold);
QTML_SAME_SIGNATURE(QTMLSetExportThreads);

extern "C" {

OSErr QTAPI InitializeQTML(int32_t)
{
    // The argument is ignored and the answer is always noErr. This has to come before
    // FindNextComponent and the open calls, which answer null until then.
    return CClientStartup::InitializeMediaLayer();
}

void QTAPI TerminateQTML()
{
    // After two starts, one end still leaves the layer started. Instances already open stay usable
    // after the last end, because Acquire and Close do not look at the count.
    CClientStartup::TerminateMediaLayer();
}

OSErr QTAPI EnterMovies()
{
    // This count is separate from the media layer's, and finding or opening components does not
    // depend on it.
    return CClientStartup::EnterMovieToolbox();
}

void QTAPI ExitMovies()
{
    CClientStartup::ExitMovieToolbox();
}

Component QTAPI FindNextComponent(Component after, ComponentDescription* looking)
{
    // To walk through all matches, start with null and pass each answer back as 'after' until null
    // comes.
    return CComponentRegistry::Instance().FindNext(after, looking);
}

ComponentInstance QTAPI OpenComponent(Component component)
{
    // Null covers an unknown component, a media layer not started and lack of memory alike. An
    // instance received here stays open until CloseComponent.
    return CComponentRegistry::Instance().Open(component);
}

OSErr QTAPI CloseComponent(ComponentInstance instance)
{
    // Closing twice answers badComponentInstance the second time, even while a call is still
    // running on the instance.
    return CComponentRegistry::Instance().Close(instance);
}

ComponentInstance QTAPI OpenDefaultComponent(OSType type, OSType subType)
{
    // A 0 for type or subtype matches any, so StandardCompressionType with subtype 0 opens the
    // image compression, whose row comes before the sound one.
    return CComponentRegistry::Instance().OpenDefault(type, subType);
}

OSErr QTAPI FSMakeFSSpec(int16_t vRefNum, int32_t dirID, const unsigned char* fileName, FSSpec* spec)
{
    // The first byte of fileName is its length, so a path has at most 255 characters; an empty one
    // answers bdNamErr.
    return MakeFileSpec(vRefNum, dirID, fileName, spec);
}

OSErr QTAPI QTNewAlias(const FSSpec* target, AliasHandle* alias, Boolean)
{
    // The flag is ignored. *alias is read before it is written, so it must be null or a live
    // handle from this layer; an uninitialised variable would be taken for a handle.
    return MakeAlias(target, alias);
}

Handle QTAPI NewHandle(int32_t size)
{
    // The block's contents are undefined until written. Release it with DisposeHandle, as header
    // and block are two allocations.
    return AllocateHandle(size, false);
}

Handle QTAPI NewHandleClear(int32_t size)
{
    return AllocateHandle(size, true);
}

void QTAPI HLock(Handle handle)
{
    // Locks nest: after two calls the block can be resized again only after two HUnlock calls.
    LockHandle(handle);
}

void QTAPI HUnlock(Handle handle)
{
    UnlockHandle(handle);
}

int32_t QTAPI GetHandleSize(Handle handle)
{
    // A null handle answers 0, the same as an empty one.
    return HandleSize(handle);
}

void QTAPI DisposeHandle(Handle handle)
{
    // A lock does not prevent this; the block is freed whatever its count.
    FreeHandle(handle);
}

OSErr QTAPI QTDisposeAtomContainer(QTAtomContainer atoms)
{
    // A container is an ordinary handle, so FreeHandle releases it, but null is an error here
    // where DisposeHandle ignores it.
    if (atoms == nullptr)
        return nilHandleErr;
    FreeHandle(atoms);
    return noErr;
}

ComponentResult QTAPI MovieExportDoUserDialog(MovieExportComponent exporter, Movie, Track, TimeValue, TimeValue,
                                              Boolean* cancelled)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->DoUserDialog(cancelled) : use.Error();
}

ComponentResult QTAPI MovieExportFromProceduresToDataRef(MovieExportComponent exporter, Handle dataRef,
                                                         OSType dataRefType)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->FromProceduresToDataRef(dataRef, dataRefType) : use.Error();
}

ComponentResult QTAPI MovieExportAddDataSource(MovieExportComponent exporter, OSType trackType, TimeScale scale,
                                               int32_t* trackID, MovieExportGetPropertyUPP getPropertyProc,
                                               MovieExportGetDataUPP getDataProc, void* refCon)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->AddDataSource(trackType, scale, trackID, getPropertyProc, getDataProc, refCon) : use.Error();
}

ComponentResult QTAPI MovieExportGetSettingsAsAtomContainer(MovieExportComponent exporter, QTAtomContainer* settings)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->GetSettingsAsAtomContainer(settings) : use.Error();
}

ComponentResult QTAPI MovieExportSetSettingsFromAtomContainer(MovieExportComponent exporter, QTAtomContainer settings)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->SetSettingsFromAtomContainer(settings) : use.Error();
}

ComponentResult QTAPI MovieExportDisposeGetDataAndPropertiesProcs(MovieExportComponent exporter,
                                                                  MovieExportGetPropertyUPP getPropertyProc,
                                                                  MovieExportGetDataUPP getDataProc, void* refCon)
{
    CInstanceUse<IMovieExportComponent> use(exporter);
    return use ? use->DisposeProcs(getPropertyProc, getDataProc, refCon) : use.Error();
}

ComponentResult QTAPI SCGetInfo(ComponentInstance compressor, OSType infoType, void* info)
{
    CInstanceUse<IStandardCompressionComponent> use(compressor);
    return use ? use->GetInfo(infoType, info) : use.Error();
}

ComponentResult QTAPI SCSetSettingsFromAtomContainer(ComponentInstance compressor, QTAtomContainer settings)
{
    CInstanceUse<IStandardCompressionComponent> use(compressor);
    return use ? use->SetSettings(settings) : use.Error();
}

OSErr QTAPI QTGetComponentProperty(ComponentInstance component, ComponentPropertyClass propertyClass,
                                   ComponentPropertyID propertyId, ByteCount valueSize, ComponentValuePtr value,
                                   ByteCount* valueSizeUsed)
{
    CInstanceUse<IMovieExportComponent> use(component);
    if (!use)
        return use.Error() == badComponentInstance ? paramErr : kQTPropertyNotSupportedErr;
    return use->GetComponentProperty(propertyClass, propertyId, valueSize, value, valueSizeUsed);
}

OSErr QTAPI QTMLScriptNextDialog(int32_t action, const void* settings, int32_t size)
{
    // One script serves the whole process. Null settings need size 0; with a larger size the
    // answer is paramErr.
    return CDialogScript::Instance().Set(action, settings, size);
}

OSErr QTAPI QTMLSetLargeFileThreshold(int64_t bytes)
{
    SetExportLargeFileThreshold(bytes);
    return noErr;
}

OSErr QTAPI QTMLSetExportThreads(int32_t count)
{
    if (count < 0)
        return paramErr;
    SetExportThreadCount(count);
    return noErr;
}

}  // extern "C"
