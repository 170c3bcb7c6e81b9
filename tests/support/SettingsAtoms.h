// Exporter settings blocks as hosts store them, QuickTime atom containers built byte by
// byte, for the tests and benchmarks that hand one in. Headers only: the Windows tests
// use them too.
#pragma once

#include <cstdint>
#include <vector>

// The low `size` bytes of `value`, most significant first.
inline void PutBig(std::vector<uint8_t>& bytes, uint32_t value, int size)
{
    for (int shift = 8 * (size - 1); shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

// One QT atom: its 20-byte header, then its data or its children.
inline std::vector<uint8_t> QtAtom(const char (&type)[5], const std::vector<uint8_t>& body, uint16_t children)
{
    std::vector<uint8_t> atom;
    PutBig(atom, static_cast<uint32_t>(20 + body.size()), 4);
    atom.insert(atom.end(), type, type + 4);
    PutBig(atom, 1, 4);
    PutBig(atom, 0, 2);
    PutBig(atom, children, 2);
    PutBig(atom, 0, 4);
    atom.insert(atom.end(), body.begin(), body.end());
    return atom;
}

// The whole block: the container's 12-byte header, then the root atom over `count`
// media atoms, `children` back to back.
inline std::vector<uint8_t> QtSettingsBlock(const std::vector<uint8_t>& children, uint16_t count)
{
    std::vector<uint8_t> block(12, 0);
    const std::vector<uint8_t> root = QtAtom("sean", children, count);
    block.insert(block.end(), root.begin(), root.end());
    return block;
}

// 'raw ' at depth 24 and 'sowt': the exact codecs, for tests that compare pixels and samples.
inline std::vector<uint8_t> RawCodecsBlock()
{
    std::vector<uint8_t> spatial = {'r', 'a', 'w', ' '};
    PutBig(spatial, 0, 4);
    PutBig(spatial, 24, 2);
    PutBig(spatial, 512, 4);
    std::vector<uint8_t> children = QtAtom("vide", QtAtom("sptl", spatial, 0), 1);
    const std::vector<uint8_t> sound = QtAtom("soun", QtAtom("ssct", {'s', 'o', 'w', 't'}, 0), 1);
    children.insert(children.end(), sound.begin(), sound.end());
    return QtSettingsBlock(children, 2);
}
