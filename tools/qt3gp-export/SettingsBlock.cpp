/*
 * Turns a settings block into a tree of atoms, edits it by path and writes it back as bytes. Sizes
 * and child counts are not stored in the tree: ParseAtoms checks them on the way in and
 * SerialiseAtom works them out again on the way out, so SetLeaf has only the tree to keep right.
 * The container header is carried through unchanged, while the reserved fields of atoms are
 * written as zero. Path lookups see only atoms with id 1, but others are kept and written back.
 */
#include "tools/qt3gp-export/SettingsBlock.h"

#include <cstring>

namespace {

constexpr uint32_t kContainerHeaderSize = 12;
constexpr uint32_t kAtomHeaderSize = 20;
// Bounds the recursion of ParseAtoms, so that deep nesting in the input cannot use up the stack.
constexpr int kMaxDepth = 16;
constexpr uint32_t kMaxSize = 1u << 24;
constexpr uint32_t kRoot = SettingsCode("sean");

uint32_t Big32(const uint8_t* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

CSettingsBlock::CSettingsBlock()
{
    m_root.type = kRoot;
    m_root.parent = true;
}

bool CSettingsBlock::Parse(const std::vector<uint8_t>& bytes)
{
    if (bytes.size() < kContainerHeaderSize || bytes.size() > kMaxSize)
        return false;
    std::vector<Atom> top;
    // Parsing goes into a local list, and the members are touched only after every check has
    // passed. A 'sean' without children is read as a leaf and refused.
    if (!ParseAtoms(bytes, kContainerHeaderSize, static_cast<uint32_t>(bytes.size()), 0, top) || top.size() != 1 ||
        top[0].type != kRoot || !top[0].parent)
        return false;
    std::memcpy(m_header, bytes.data(), kContainerHeaderSize);
    m_root = top[0];
    return true;
}

// The atoms must tile [begin, end) exactly; a parent holds exactly its child count.
bool CSettingsBlock::ParseAtoms(const std::vector<uint8_t>& bytes, uint32_t begin, uint32_t end, int depth,
                                std::vector<Atom>& atoms)
{
    if (depth >= kMaxDepth)
        return false;
    uint32_t at = begin;
    while (at < end) {
        // A remainder of 1 to 19 bytes cannot hold a header, so it is an error and not padding.
        if (end - at < kAtomHeaderSize)
            return false;
        const uint8_t* header = &bytes[at];
        uint32_t size = Big32(header);
        // The size includes the header, so 20 is an empty leaf and 24 a leaf with 4 bytes of data.
        // Anything smaller could leave the loop standing still.
        if (size < kAtomHeaderSize || size > end - at)
            return false;
        Atom atom;
        atom.type = Big32(header + 4);
        atom.id = Big32(header + 8);
        uint16_t childCount = static_cast<uint16_t>((header[14] << 8) | header[15]);
        atom.parent = childCount > 0;
        if (atom.parent) {
            // Children are found by their sizes alone; the count in the header is compared
            // afterwards.
            if (!ParseAtoms(bytes, at + kAtomHeaderSize, at + size, depth + 1, atom.children) ||
                atom.children.size() != childCount)
                return false;
        } else {
            atom.data.assign(header + kAtomHeaderSize, header + size);
        }
        atoms.push_back(std::move(atom));
        at += size;
    }
    return true;
}

std::vector<uint8_t> CSettingsBlock::Serialise() const
{
    std::vector<uint8_t> out(m_header, m_header + kContainerHeaderSize);
    SerialiseAtom(m_root, out);
    return out;
}

void CSettingsBlock::SerialiseAtom(const Atom& atom, std::vector<uint8_t>& out)
{
    // An offset and not a pointer, because out may move in memory as it grows.
    const size_t start = out.size();
    PutBig32(out, 0);
    PutBig32(out, atom.type);
    PutBig32(out, atom.id);
    const uint16_t count = atom.parent ? static_cast<uint16_t>(atom.children.size()) : 0;
    out.push_back(0);
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(count >> 8));
    out.push_back(static_cast<uint8_t>(count));
    PutBig32(out, 0);
    if (atom.parent)
        for (const Atom& child : atom.children)
            SerialiseAtom(child, out);
    else
        out.insert(out.end(), atom.data.begin(), atom.data.end());
    // The size is known only once the content is written, so it replaces the zero put there at the
    // start. A leaf with 4 bytes of data gets 24, and a parent holding just that leaf gets 44.
    const uint32_t size = static_cast<uint32_t>(out.size() - start);
    for (int i = 0; i < 4; ++i)
        out[start + i] = static_cast<uint8_t>(size >> (24 - 8 * i));
}

// Gives the first match. The pointer goes stale when an atom is added to this parent's children.
CSettingsBlock::Atom* CSettingsBlock::Child(Atom& parent, uint32_t type)
{
    for (Atom& child : parent.children)
        if (child.type == type && child.id == 1)
            return &child;
    return nullptr;
}

const CSettingsBlock::Atom* CSettingsBlock::Child(const Atom& parent, uint32_t type)
{
    for (const Atom& child : parent.children)
        if (child.type == type && child.id == 1)
            return &child;
    return nullptr;
}

void CSettingsBlock::SetLeaf(std::initializer_list<uint32_t> parents, uint32_t type, const std::vector<uint8_t>& data)
{
    Atom* at = &m_root;
    for (uint32_t parentType : parents) {
        Atom* next = Child(*at, parentType);
        // A leaf standing where a parent is needed is turned into one and loses its data. A new
        // atom already has id 1 from its default, so later lookups find it.
        if (next == nullptr || !next->parent) {
            if (next == nullptr) {
                at->children.emplace_back();
                next = &at->children.back();
            }
            next->type = parentType;
            next->parent = true;
            next->data.clear();
        }
        at = next;
    }
    Atom* leaf = Child(*at, type);
    if (leaf == nullptr) {
        at->children.emplace_back();
        leaf = &at->children.back();
        leaf->type = type;
    }
    // An atom that was a parent becomes a leaf here, and everything below it is dropped.
    leaf->parent = false;
    leaf->children.clear();
    leaf->data = data;
}

// Null also when a parent stands at that place; a leaf without data gives an empty vector instead.
// The pointer leads into the tree, so do not keep it across SetLeaf or Parse.
const std::vector<uint8_t>* CSettingsBlock::Leaf(std::initializer_list<uint32_t> parents, uint32_t type) const
{
    const Atom* at = &m_root;
    for (uint32_t parentType : parents) {
        at = Child(*at, parentType);
        if (at == nullptr || !at->parent)
            return nullptr;
    }
    const Atom* leaf = Child(*at, type);
    return leaf != nullptr && !leaf->parent ? &leaf->data : nullptr;
}
