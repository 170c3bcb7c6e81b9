// Reads a QT atom container in its serialised layout: a 12-byte header, then atoms of a
// 20-byte header each (size, type, id, reserved, child count, reserved; big-endian).
// An atom with children holds exactly those children; one without holds its data.
//
// Settings containers come from hosts, so nothing is trusted: Parse checks the whole
// tree once (every size inside its parent, child counts exact, nesting bounded) and
// lookups afterwards only walk what Parse has checked.
#pragma once

#include <cstdint>

#include "platform/quicktime/QuickTimeTypes.h"

class CAtomContainerReader {
public:
    static constexpr uint32_t kContainerHeaderSize = 12;
    static constexpr uint32_t kAtomHeaderSize = 20;
    static constexpr int kMaxDepth = 16;
    static constexpr uint32_t kMaxSize = 1u << 24;

    // An atom found in the container: where its header starts and how big it is.
    struct CAtom {
        uint32_t offset;
        uint32_t size;
        uint16_t childCount;
    };

    // False for anything but a well-formed container; the reader is then empty.
    bool Parse(const uint8_t* bytes, uint32_t size);

    // The child of parent (null: the container's top level) with this type and id.
    bool FindChild(const CAtom* parent, OSType type, int32_t id, CAtom& child) const;
    // The data of a leaf atom; false for an atom with children.
    bool LeafData(const CAtom& atom, const uint8_t*& data, uint32_t& size) const;

private:
    bool CheckAtoms(uint32_t begin, uint32_t end, uint32_t expectedCount, int depth) const;

    const uint8_t* m_bytes = nullptr;
    uint32_t m_size = 0;
};
