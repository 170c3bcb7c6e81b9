// The exporter settings block the tool hands the filter, as a tree it can check and
// edit: a QT atom container (a 12-byte header, then atoms with 20-byte headers: size,
// type, id, reserved, child count, reserved; big-endian) whose root is one 'sean'.
// A block read from a file is untrusted: Parse checks every size, count and depth.
// Options like --audio-rate become leaves ('soun'/'brat') set over what the block holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class CSettingsBlock {
public:
    // An empty container with its 'sean' root.
    CSettingsBlock();

    // False, with the block unchanged, for bytes that are not a well-formed container
    // with one 'sean' at its top.
    bool Parse(const std::vector<uint8_t>& bytes);
    std::vector<uint8_t> Serialise() const;

    // Sets the leaf (type, id 1) under the path of parents from the root (each id 1),
    // creating what is missing.
    void SetLeaf(std::initializer_list<uint32_t> parents, uint32_t type, const std::vector<uint8_t>& data);
    // The data of such a leaf, or null.
    const std::vector<uint8_t>* Leaf(std::initializer_list<uint32_t> parents, uint32_t type) const;

private:
    struct Atom {
        uint32_t type = 0;
        uint32_t id = 1;
        bool parent = false;
        std::vector<Atom> children;
        std::vector<uint8_t> data;
    };

    static bool ParseAtoms(const std::vector<uint8_t>& bytes, uint32_t begin, uint32_t end, int depth,
                           std::vector<Atom>& atoms);
    static void SerialiseAtom(const Atom& atom, std::vector<uint8_t>& out);
    static Atom* Child(Atom& parent, uint32_t type);
    static const Atom* Child(const Atom& parent, uint32_t type);

    uint8_t m_header[12] = {};
    Atom m_root;
};

constexpr uint32_t SettingsCode(const char (&text)[5])
{
    return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
           (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) | static_cast<uint8_t>(text[3]);
}
