// The module these classes are linked into: the filter DLL, or a program that links
// them directly. Its resources and file name serve the property page and registration.
#pragma once

#include "platform/directshow/DirectShow.h"

HMODULE ModuleHandle();
