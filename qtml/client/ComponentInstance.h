// The base of every component instance our registry opens. ComponentInstance, the
// QuickTime handle to an instance, points at one of these.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

struct ComponentInstanceRecord {
    ComponentInstanceRecord() = default;
    ComponentInstanceRecord(const ComponentInstanceRecord&) = delete;
    ComponentInstanceRecord& operator=(const ComponentInstanceRecord&) = delete;
    virtual ~ComponentInstanceRecord() = default;
};
