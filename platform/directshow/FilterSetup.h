// Entering a filter's setup data into the filter mapper, or removing it, under the
// legacy DirectShow filter category.
#pragma once

#include "platform/directshow/DirectShow.h"

HRESULT RegisterFilterSetup(const AMOVIESETUP_FILTER* setup, bool bRegister);
