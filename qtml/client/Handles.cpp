/*
 * Allocates, resizes and frees memory blocks that are reached through handles. Header and block
 * are separate allocations, so a resize can move the block and needs only to update the master
 * pointer. A pointer read from a handle earlier may then be stale, unless a lock kept the block in
 * place.
 */
#include "qtml/client/Handles.h"

#include <cstdlib>
#include <cstring>

namespace {

struct CHandleHeader {
    Ptr master;
    int32_t size;
    int32_t locks;
};

// The master pointer is the header's first member, so the handle is the header.
CHandleHeader* HeaderOf(Handle handle)
{
    return reinterpret_cast<CHandleHeader*>(handle);
}

size_t BlockBytes(int32_t size)
{
    // One byte stands in for size 0, since malloc may answer null for 0 bytes.
    return size > 0 ? static_cast<size_t>(size) : 1;
}

}  // namespace

Handle AllocateHandle(int32_t size, bool clear)
{
    if (size < 0)
        return nullptr;
    CHandleHeader* header = static_cast<CHandleHeader*>(std::malloc(sizeof(CHandleHeader)));
    if (header == nullptr)
        return nullptr;
    header->master = static_cast<Ptr>(clear ? std::calloc(1, BlockBytes(size)) : std::malloc(BlockBytes(size)));
    if (header->master == nullptr) {
        std::free(header);
        return nullptr;
    }
    header->size = size;
    header->locks = 0;
    return &header->master;
}

bool ResizeHandle(Handle handle, int32_t size)
{
    if (handle == nullptr || size < 0)
        return false;
    CHandleHeader* header = HeaderOf(handle);
    if (header->locks > 0)
        return false;
    // The result goes to a local first, so on failure the header still describes the old block.
    Ptr block = static_cast<Ptr>(std::realloc(header->master, BlockBytes(size)));
    if (block == nullptr)
        return false;
    // realloc leaves the added bytes undefined; growing from 10 to 16 clears bytes 10 to 15.
    if (size > header->size)
        std::memset(block + header->size, 0, static_cast<size_t>(size - header->size));
    header->master = block;
    header->size = size;
    return true;
}

int32_t HandleSize(Handle handle)
{
    return handle != nullptr ? HeaderOf(handle)->size : 0;
}

void LockHandle(Handle handle)
{
    if (handle != nullptr)
        ++HeaderOf(handle)->locks;
}

void UnlockHandle(Handle handle)
{
    // An extra unlock is ignored; at a count of -1 the next lock would only reach 0 and protect
    // nothing.
    if (handle != nullptr && HeaderOf(handle)->locks > 0)
        --HeaderOf(handle)->locks;
}

void FreeHandle(Handle handle)
{
    if (handle == nullptr)
        return;
    CHandleHeader* header = HeaderOf(handle);
    // The block goes first, since its address is kept in the header.
    std::free(header->master);
    std::free(header);
}

Handle HandleFromBytes(const void* bytes, int32_t size)
{
    Handle handle = AllocateHandle(size, false);
    if (handle != nullptr && size > 0)
        std::memcpy(*handle, bytes, static_cast<size_t>(size));
    return handle;
}
