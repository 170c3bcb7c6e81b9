// The boxes of a written file as plain bytes, for tests that check a layout or a field
// no reader prints. Top-level boxes, and the children of the containers on the way to
// the sample tables and the user data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct CFileBox {
    std::string type;  // four characters
    size_t start;      // of the header
    size_t size;
    size_t payload;    // past the header
};

uint32_t BigEndian32(const std::vector<uint8_t>& bytes, size_t at);
uint64_t BigEndian64(const std::vector<uint8_t>& bytes, size_t at);
// The top-level boxes in file order.
std::vector<CFileBox> TopLevelBoxes(const std::vector<uint8_t>& file);
// Every box of that type, at any depth inside the known containers, in file order.
std::vector<CFileBox> BoxesOfType(const std::vector<uint8_t>& file, const std::string& type);
