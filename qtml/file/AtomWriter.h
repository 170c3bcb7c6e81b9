// Writes ISO base media boxes into a byte array: Begin opens a box, End fills in its
// 32-bit size, numbers go out big-endian. The file format code builds everything but
// the media data through this; a failed allocation makes the writer failed for good.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/GrowArray.h"

class CAtomWriter {
public:
    explicit CAtomWriter(CGrowArray<uint8_t>& out) : m_out(out) {}
    CAtomWriter(const CAtomWriter&) = delete;
    CAtomWriter& operator=(const CAtomWriter&) = delete;

    // Both answer a mark for End.
    size_t Begin(OSType type);
    size_t BeginFull(OSType type, uint8_t version, uint32_t flags);
    void End(size_t mark);

    void U8(uint8_t value);
    void U16(uint16_t value);
    void U32(uint32_t value);
    void U64(uint64_t value);
    void Bytes(const void* bytes, size_t size);
    void Zeros(size_t count);

    bool Failed() const { return m_failed; }

private:
    uint8_t* Extend(size_t count);

    CGrowArray<uint8_t>& m_out;
    bool m_failed = false;
};
