// Builds a QT atom container in its serialised layout (see CAtomContainerReader).
// Parents are opened and closed in nesting order; closing one fills in its size and its
// child count. A failed allocation makes the writer failed for good.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"
#include "qtml/file/GrowArray.h"

class CAtomContainerWriter {
public:
    CAtomContainerWriter();

    void BeginParent(OSType type, int32_t id);
    void EndParent();
    void AddLeaf(OSType type, int32_t id, const void* data, uint32_t size);

    bool Failed() const { return m_failed; }
    const uint8_t* Bytes() const { return m_bytes.Data(); }
    uint32_t Size() const { return static_cast<uint32_t>(m_bytes.Count()); }

private:
    struct COpenParent {
        uint32_t offset;
        uint16_t children;
    };

    void AddHeader(OSType type, int32_t id);
    void CountChild();

    CGrowArray<uint8_t> m_bytes;
    CGrowArray<COpenParent> m_open;
    bool m_failed = false;
};
