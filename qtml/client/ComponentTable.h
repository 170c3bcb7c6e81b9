// The components the registry offers, in the order FindNext finds them, and how each
// makes an instance. The registry is handed the table: the library behind the
// components defines it, so the client knows of them only what a record says.
#pragma once

#include <cstddef>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/client/ComponentInstance.h"

struct ComponentRecord {
    ComponentDescription description;
    ComponentInstanceRecord* (*create)();
};

extern const ComponentRecord kClientComponents[];
extern const size_t kClientComponentCount;
