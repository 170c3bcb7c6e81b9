/*
 * Builds an exporter settings block as big-endian bytes. SettingsBlock works from the inside out:
 * leaf atoms hold the video and audio choices, a video and a sound atom wrap them, and one root
 * atom holds both after 12 zero bytes.
 */
#include "tests/engine/SettingsBlock.h"

namespace {

void PutBig32(std::vector<uint8_t>& bytes, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes.push_back(static_cast<uint8_t>(value >> shift));
}

void PutBig16(std::vector<uint8_t>& bytes, uint16_t value)
{
    bytes.push_back(static_cast<uint8_t>(value >> 8));
    bytes.push_back(static_cast<uint8_t>(value));
}

// One QT atom: its 20-byte header, then its data or its children.
std::vector<uint8_t> Atom(OSType type, const std::vector<uint8_t>& body, uint16_t children)
{
    std::vector<uint8_t> atom;
    // The size counts the header too: a four-byte audio format makes an atom of 24 bytes, and its
    // sound parent one of 44.
    PutBig32(atom, static_cast<uint32_t>(20 + body.size()));
    PutBig32(atom, type);
    PutBig32(atom, 1);
    PutBig16(atom, 0);
    PutBig16(atom, children);
    PutBig32(atom, 0);
    atom.insert(atom.end(), body.begin(), body.end());
    return atom;
}

}  // namespace

std::vector<uint8_t> SettingsBlock(CodecType codec, int16_t depth, OSType audioFormat)
{
    std::vector<uint8_t> spatial;
    PutBig32(spatial, codec);
    PutBig32(spatial, 0);
    PutBig16(spatial, static_cast<uint16_t>(depth));
    PutBig32(spatial, 512);
    std::vector<uint8_t> format;
    PutBig32(format, audioFormat);
    std::vector<uint8_t> video = Atom(VideoMediaType, Atom(scSpatialSettingsType, spatial, 0), 1);
    std::vector<uint8_t> sound = Atom(SoundMediaType, Atom(scSoundCompressionType, format, 0), 1);
    std::vector<uint8_t> children = video;
    children.insert(children.end(), sound.begin(), sound.end());
    std::vector<uint8_t> container(12, 0);
    // The child count must match the atoms joined above, video and sound.
    std::vector<uint8_t> root = Atom(kQTSettingsRootType, children, 2);
    container.insert(container.end(), root.begin(), root.end());
    return container;
}
