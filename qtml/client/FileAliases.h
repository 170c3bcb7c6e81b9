// File specifications and minimal aliases. A specification holds volume 0, directory 0
// and the full path as a length-prefixed UTF-8 text; an alias is a handle holding the alias
// record's header and that path, and resolves back to it.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

OSErr MakeFileSpec(int16_t volume, int32_t directory, const unsigned char* path, FSSpec* spec);
// Fills *alias, reusing a handle already there; a new handle otherwise.
OSErr MakeAlias(const FSSpec* target, AliasHandle* alias);
// The path an alias names, NUL-terminated into path (pathSize bytes); false for a handle
// that is not one of our aliases or a path that does not fit.
bool ResolveAlias(Handle alias, char* path, uint32_t pathSize);
