// The signatures of the QuickTime entry points, as pointer types: the binding resolves
// one of each by name, and the client layer checks its exports against them.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

typedef OSErr(QTAPI* InitializeQTMLFn)(int32_t flags);
typedef void(QTAPI* TerminateQTMLFn)();
typedef OSErr(QTAPI* EnterMoviesFn)();
typedef void(QTAPI* ExitMoviesFn)();

typedef Component(QTAPI* FindNextComponentFn)(Component after, ComponentDescription* looking);
typedef ComponentInstance(QTAPI* OpenComponentFn)(Component component);
typedef OSErr(QTAPI* CloseComponentFn)(ComponentInstance instance);
typedef ComponentInstance(QTAPI* OpenDefaultComponentFn)(OSType type, OSType subType);

typedef OSErr(QTAPI* FSMakeFSSpecFn)(int16_t vRefNum, int32_t dirID, const unsigned char* fileName, FSSpec* spec);
typedef OSErr(QTAPI* QTNewAliasFn)(const FSSpec* target, AliasHandle* alias, Boolean minimal);

typedef Handle(QTAPI* NewHandleFn)(int32_t size);
typedef Handle(QTAPI* NewHandleClearFn)(int32_t size);
typedef void(QTAPI* HLockFn)(Handle handle);
typedef void(QTAPI* HUnlockFn)(Handle handle);
typedef int32_t(QTAPI* GetHandleSizeFn)(Handle handle);
typedef void(QTAPI* DisposeHandleFn)(Handle handle);
typedef OSErr(QTAPI* QTDisposeAtomContainerFn)(QTAtomContainer atoms);

typedef ComponentResult(QTAPI* MovieExportDoUserDialogFn)(MovieExportComponent exporter, Movie movie, Track onlyThisTrack,
                                                          TimeValue start, TimeValue duration, Boolean* cancelled);
typedef ComponentResult(QTAPI* MovieExportFromProceduresToDataRefFn)(MovieExportComponent exporter, Handle dataRef,
                                                                     OSType dataRefType);
typedef ComponentResult(QTAPI* MovieExportAddDataSourceFn)(MovieExportComponent exporter, OSType trackType,
                                                           TimeScale scale, int32_t* trackID,
                                                           MovieExportGetPropertyUPP getPropertyProc,
                                                           MovieExportGetDataUPP getDataProc, void* refCon);
typedef ComponentResult(QTAPI* MovieExportGetSettingsAsAtomContainerFn)(MovieExportComponent exporter,
                                                                        QTAtomContainer* settings);
typedef ComponentResult(QTAPI* MovieExportSetSettingsFromAtomContainerFn)(MovieExportComponent exporter,
                                                                          QTAtomContainer settings);
typedef ComponentResult(QTAPI* MovieExportDisposeGetDataAndPropertiesProcsFn)(MovieExportComponent exporter,
                                                                              MovieExportGetPropertyUPP getPropertyProc,
                                                                              MovieExportGetDataUPP getDataProc,
                                                                              void* refCon);

typedef ComponentResult(QTAPI* SCGetInfoFn)(ComponentInstance compressor, OSType infoType, void* info);
typedef ComponentResult(QTAPI* SCSetSettingsFromAtomContainerFn)(ComponentInstance compressor,
                                                                 QTAtomContainer settings);

typedef OSErr(QTAPI* QTGetComponentPropertyFn)(ComponentInstance component, ComponentPropertyClass propertyClass,
                                               ComponentPropertyID propertyId, ByteCount valueSize,
                                               ComponentValuePtr value, ByteCount* valueSizeUsed);

// The client layer's two additions, for tests only; the module never calls them.
// What the next settings dialog does: action 0 cancels; action 1 accepts and takes
// settings (a settings container's bytes, or null to keep the current ones).
typedef OSErr(QTAPI* QTMLScriptNextDialogFn)(int32_t action, const void* settings, int32_t size);
// Files whose media data reaches this many bytes get 64-bit chunk offsets and a 64-bit
// media data size; 0 restores the threshold of 4 GiB.
typedef OSErr(QTAPI* QTMLSetLargeFileThresholdFn)(int64_t bytes);
// How many threads exports use from now on; 0 restores the machine's processor count.
typedef OSErr(QTAPI* QTMLSetExportThreadsFn)(int32_t count);
