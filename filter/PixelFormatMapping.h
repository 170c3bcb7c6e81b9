// DirectShow video subtypes onto the module's pixel format codes.
#pragma once

#include <cstdint>

#include "platform/directshow/DirectShow.h"

// The code of a video media type; 0 for another major type or an unknown subtype.
int32_t PixelFormatCodeOf(const AM_MEDIA_TYPE& type);
