// The base of every component instance our registry opens, and the two kinds of
// component the entry points call. ComponentInstance, the QuickTime handle to an
// instance, points at one of these; an entry point answers only for an instance of its
// kind. The components themselves live with the library that provides them.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

struct ComponentInstanceRecord {
    ComponentInstanceRecord() = default;
    ComponentInstanceRecord(const ComponentInstanceRecord&) = delete;
    ComponentInstanceRecord& operator=(const ComponentInstanceRecord&) = delete;
    virtual ~ComponentInstanceRecord() = default;
};

// A movie exporter: what the MovieExport entry points and QTGetComponentProperty ask.
class IMovieExportComponent : public ComponentInstanceRecord {
public:
    virtual ComponentResult DoUserDialog(Boolean* cancelled) = 0;
    virtual ComponentResult FromProceduresToDataRef(Handle dataRef, OSType dataRefType) = 0;
    virtual ComponentResult AddDataSource(OSType trackType, TimeScale scale, int32_t* trackId,
                                          MovieExportGetPropertyUPP propertyProc, MovieExportGetDataUPP dataProc,
                                          void* refCon) = 0;
    virtual ComponentResult GetSettingsAsAtomContainer(QTAtomContainer* settings) = 0;
    virtual ComponentResult SetSettingsFromAtomContainer(QTAtomContainer settings) = 0;
    virtual ComponentResult DisposeProcs(MovieExportGetPropertyUPP propertyProc, MovieExportGetDataUPP dataProc,
                                         void* refCon) = 0;
    virtual OSErr GetComponentProperty(ComponentPropertyClass propertyClass, ComponentPropertyID propertyId,
                                       ByteCount valueSize, ComponentValuePtr value, ByteCount* valueSizeUsed) = 0;
};

// A standard compression component: what SCGetInfo and SCSetSettingsFromAtomContainer ask.
class IStandardCompressionComponent : public ComponentInstanceRecord {
public:
    virtual ComponentResult GetInfo(OSType infoType, void* info) = 0;
    virtual ComponentResult SetSettings(QTAtomContainer settings) = 0;
};
