// The exports of QTMLClient: the QuickTime entry points the module binds, with C
// linkage, the C calling convention and undecorated names, and the two test additions.
#pragma once

#include "platform/quicktime/QuickTimeEntryPoints.h"

#ifdef _WIN32
#define QTML_EXPORT
#else
// Default visibility keeps these symbols reachable when the module is built with hidden symbols.
// On Windows the macro is empty, so it adds no export marking there.
#define QTML_EXPORT __attribute__((visibility("default")))
#endif

extern "C" {
// C linkage leaves parameter types out of the symbol name. A changed signature still links against
// callers built with the old one, which then pass the wrong arguments.
QTML_EXPORT OSErr QTAPI InitializeQTML(int32_t flags);
QTML_EXPORT void QTAPI TerminateQTML();
QTML_EXPORT OSErr QTAPI EnterMovies();
QTML_EXPORT void QTAPI ExitMovies();

// A null after starts the search. Passing the previous result back continues it, so a caller can
// walk the matches in a loop.
QTML_EXPORT Component QTAPI FindNextComponent(Component after, ComponentDescription* looking);
QTML_EXPORT ComponentInstance QTAPI OpenComponent(Component component);
QTML_EXPORT OSErr QTAPI CloseComponent(ComponentInstance instance);
QTML_EXPORT ComponentInstance QTAPI OpenDefaultComponent(OSType type, OSType subType);

// fileName is a Pascal string: its first byte is the length, so a.mov is passed as 5 followed by
// its five characters.
QTML_EXPORT OSErr QTAPI FSMakeFSSpec(int16_t vRefNum, int32_t dirID, const unsigned char* fileName, FSSpec* spec);
QTML_EXPORT OSErr QTAPI QTNewAlias(const FSSpec* target, AliasHandle* alias, Boolean minimal);

// Sizes are signed 32-bit, so one handle can't be asked for more than 2147483647 bytes.
QTML_EXPORT Handle QTAPI NewHandle(int32_t size);
QTML_EXPORT Handle QTAPI NewHandleClear(int32_t size);
QTML_EXPORT void QTAPI HLock(Handle handle);
QTML_EXPORT void QTAPI HUnlock(Handle handle);
QTML_EXPORT int32_t QTAPI GetHandleSize(Handle handle);
QTML_EXPORT void QTAPI DisposeHandle(Handle handle);
QTML_EXPORT OSErr QTAPI QTDisposeAtomContainer(QTAtomContainer atoms);

QTML_EXPORT ComponentResult QTAPI MovieExportDoUserDialog(MovieExportComponent exporter, Movie movie,
                                                          Track onlyThisTrack, TimeValue start, TimeValue duration,
                                                          Boolean* cancelled);
// dataRefType tells how to read the bytes behind dataRef, so the two must be passed as a matching
// pair.
QTML_EXPORT ComponentResult QTAPI MovieExportFromProceduresToDataRef(MovieExportComponent exporter, Handle dataRef,
                                                                     OSType dataRefType);
// The exporter pulls its media through these two procedures, handing refCon back to them, so what
// refCon points to must outlive the export.
QTML_EXPORT ComponentResult QTAPI MovieExportAddDataSource(MovieExportComponent exporter, OSType trackType,
                                                           TimeScale scale, int32_t* trackID,
                                                           MovieExportGetPropertyUPP getPropertyProc,
                                                           MovieExportGetDataUPP getDataProc, void* refCon);
QTML_EXPORT ComponentResult QTAPI MovieExportGetSettingsAsAtomContainer(MovieExportComponent exporter,
                                                                        QTAtomContainer* settings);
QTML_EXPORT ComponentResult QTAPI MovieExportSetSettingsFromAtomContainer(MovieExportComponent exporter,
                                                                          QTAtomContainer settings);
QTML_EXPORT ComponentResult QTAPI MovieExportDisposeGetDataAndPropertiesProcs(MovieExportComponent exporter,
                                                                              MovieExportGetPropertyUPP getPropertyProc,
                                                                              MovieExportGetDataUPP getDataProc,
                                                                              void* refCon);

// info is untyped: infoType decides what it must point to, and the compiler can't check the match.
QTML_EXPORT ComponentResult QTAPI SCGetInfo(ComponentInstance compressor, OSType infoType, void* info);
QTML_EXPORT ComponentResult QTAPI SCSetSettingsFromAtomContainer(ComponentInstance compressor,
                                                                 QTAtomContainer settings);

QTML_EXPORT OSErr QTAPI QTGetComponentProperty(ComponentInstance component, ComponentPropertyClass propertyClass,
                                               ComponentPropertyID propertyId, ByteCount valueSize,
                                               ComponentValuePtr value, ByteCount* valueSizeUsed);

QTML_EXPORT OSErr QTAPI QTMLScriptNextDialog(int32_t action, const void* settings, int32_t size);
// The 64-bit count can express thresholds past the 2 GB that the 32-bit sizes above stop at.
QTML_EXPORT OSErr QTAPI QTMLSetLargeFileThreshold(int64_t bytes);
QTML_EXPORT OSErr QTAPI QTMLSetExportThreads(int32_t count);
}
