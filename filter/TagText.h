// Tag text as the file holds it: MP4 text items are UTF-8, whatever the host hands in,
// so text is converted where it enters the filter, once.
#pragma once

#include "platform/directshow/DirectShow.h"
#include "utils/ByteBuffer.h"

// NUL-terminated UTF-8 of a UTF-16 text; false when memory ran out.
bool Utf8FromWide(LPCWSTR text, CByteBuffer& utf8);
// NUL-terminated UTF-8 of a text in the ANSI code page; false when memory ran out or the
// text is not valid in that code page.
bool Utf8FromAnsi(const char* text, CByteBuffer& utf8);
