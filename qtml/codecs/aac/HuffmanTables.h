// The Huffman codebooks of AAC: the eleven spectrum books and the scalefactor book.
// Codes are right-aligned in their words, written most significant bit first.
#pragma once

#include <cstdint>

struct HuffmanCodebook {
    const uint16_t* codes;
    const uint8_t* lengths;
    uint16_t size;
    uint8_t dimension;   // values per codeword: 4 (books 1-4) or 2 (books 5-11)
    bool isUnsigned;     // magnitudes only; a sign bit follows for each non-zero value
    uint8_t largestValue;
    uint8_t modulo;      // values per position of the codeword index
};

constexpr int kSpectrumCodebooks = 11;
constexpr int kEscapeCodebook = 11;
constexpr int kEscapeValue = 16;
constexpr int kLargestQuantizedValue = 8191;
constexpr int kScalefactorDifferenceLimit = 60;

// number 1..11
const HuffmanCodebook& SpectrumCodebook(int number);
// difference -60..60 between consecutive scalefactors
uint32_t ScalefactorCode(int difference);
int ScalefactorCodeLength(int difference);
