// The base classes in one include, for filter and page code.
#pragma once

#include "platform/directshow/BaseFilter.h"
#include "platform/directshow/BaseInputPin.h"
#include "platform/directshow/BaseOutputPin.h"
#include "platform/directshow/BasePin.h"
#include "platform/directshow/BasePropertyPage.h"
#include "platform/directshow/CritSec.h"
#include "platform/directshow/DirectShow.h"
#include "platform/directshow/EnumMediaTypes.h"
#include "platform/directshow/EnumPins.h"
#include "platform/directshow/FactoryTemplate.h"
#include "platform/directshow/MediaType.h"
#include "platform/directshow/PosPassThru.h"
#include "platform/directshow/Unknown.h"
