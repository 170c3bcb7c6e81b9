// Handles: a handle points at a master pointer, which points at the block. The master
// pointer sits at the front of a small header that also knows the block's size, so the
// handle stays the same when the block is resized.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

// Null when size is negative or no memory could be had. A handle of size 0 still has a
// block, so its master pointer is never null.
Handle AllocateHandle(int32_t size, bool clear);
// False when no memory could be had or the handle is locked (its block must not move);
// the handle then keeps its old block. Bytes beyond the old size are zero.
bool ResizeHandle(Handle handle, int32_t size);
int32_t HandleSize(Handle handle);
void LockHandle(Handle handle);
void UnlockHandle(Handle handle);
void FreeHandle(Handle handle);
// A new handle holding a copy of size bytes, or null.
Handle HandleFromBytes(const void* bytes, int32_t size);
