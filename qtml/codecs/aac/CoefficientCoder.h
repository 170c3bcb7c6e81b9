// Section data and spectral data of one channel's long window: what a band costs in each
// Huffman codebook, the choice of codebooks over all bands (the sections), and writing
// both. Quantised values are signed ints, band widths multiples of four.
#pragma once

#include <cstdint>

#include "qtml/codecs/aac/BitWriter.h"

class CCoefficientCoder {
public:
    // Bits of one band in codebook 1..11 with sign bits and escapes; the values must be
    // within the book's range.
    static int BandBits(const int* quantized, int width, int codebook);
    // Chooses each band's codebook so that section data plus spectral data is smallest;
    // answers those bits. A silent band gets book 0 unless joining a neighbouring section
    // is cheaper; such a band then needs a scalefactor too, counted as one bit (the code
    // of an unchanged scalefactor).
    static int ChooseCodebooks(const int* quantized, const uint16_t* offsets, int bands, const int* largest,
                               int* codebooks);
    static int SectionDataBits(const int* codebooks, int bands);
    static void WriteSectionData(CBitWriter& writer, const int* codebooks, int bands);
    static void WriteSpectralData(CBitWriter& writer, const int* quantized, const uint16_t* offsets,
                                  const int* codebooks, int bands);
};
