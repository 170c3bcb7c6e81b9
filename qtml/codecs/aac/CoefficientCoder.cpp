/*
 * Codes quantised coefficients with Huffman books chosen band by band. ChooseCodebooks weighs the
 * bits of the coefficients against those of section headers and fills in one book per band; that
 * same array then drives WriteSectionData, which writes runs of equal books, and
 * WriteSpectralData, which writes the codewords. BandBits and WriteBand must stay in step, or the
 * bits counted no longer match the bits written. The only state kept between calls is a table of
 * codeword lengths, built on first use.
 */
#include "qtml/codecs/aac/CoefficientCoder.h"

#include <cstdlib>

#include "qtml/codecs/aac/BandTables.h"
#include "qtml/codecs/aac/HuffmanTables.h"

namespace {

constexpr int kBooks = kSpectrumCodebooks + 1;  // book 0 (silent) and the eleven
constexpr int kSectionBookBits = 4;
constexpr int kSectionLengthBits = 5;
constexpr int kSectionLengthEscape = 31;
constexpr int kUnchangedScalefactorBits = 1;
// Marks a book that cannot code a band. It is far below the int limit, so adding a few costs to it
// does not overflow.
constexpr int kUnreachable = 1 << 28;

// Codeword lengths with the sign bits of unsigned books folded in, by codeword index.
struct LengthTables {
    // 289 is 17 * 17, the index range of the escape book. Row 0 is not filled, as book 0 has no
    // codewords.
    uint8_t lengths[kSpectrumCodebooks + 1][289];
    int silentTupleBits[kSpectrumCodebooks + 1];  // the codeword of an all-zero tuple

    LengthTables()
    {
        for (int book = 1; book <= kSpectrumCodebooks; ++book) {
            const HuffmanCodebook& codebook = SpectrumCodebook(book);
            for (int index = 0; index < codebook.size; ++index) {
                int signs = 0;
                if (codebook.isUnsigned) {
                    // The index is a number in base modulo whose digits are the magnitudes, and
                    // each non-zero digit costs a sign bit. In a four-value book of modulo 3,
                    // index 32 has the digits 1, 0, 1, 2 and so three signs.
                    for (int rest = index, n = 0; n < codebook.dimension; ++n, rest /= codebook.modulo)
                        signs += rest % codebook.modulo != 0 ? 1 : 0;
                }
                lengths[book][index] = static_cast<uint8_t>(codebook.lengths[index] + signs);
            }
            // Signed books centre their values: the all-zero tuple is index 40 in both kinds.
            const int silentIndex = codebook.isUnsigned ? 0 : 40;
            silentTupleBits[book] = codebook.lengths[silentIndex];
        }
    }
};

const LengthTables& Lengths()
{
    static const LengthTables tables;
    return tables;
}

// An escape is prefix ones, a zero, then the prefix + 4 bits below the magnitude's leading one.
// For 100 the exponent is 6 and the prefix 2: 3 + 6 = 9 bits.
int EscapeBits(int magnitude)
{
    if (magnitude < kEscapeValue)
        return 0;
    int exponent = 4;
    while ((magnitude >> (exponent + 1)) != 0)
        ++exponent;
    const int prefix = exponent - 4;
    return 2 * prefix + 5;
}

int SectionLengthBits(int length)
{
    // A length that is a multiple of 31 still needs a closing field: 30 bands take 5 bits, 31 take
    // 10.
    return kSectionLengthBits * (length / kSectionLengthEscape + 1);
}

void WriteEscape(CBitWriter& writer, int magnitude)
{
    int exponent = 4;
    while ((magnitude >> (exponent + 1)) != 0)
        ++exponent;
    const int prefix = exponent - 4;
    // For 100 this writes 110, and the next line writes 100 - 64 = 36 in 6 bits.
    writer.Write(((1u << prefix) - 1) << 1, prefix + 1);
    writer.Write(static_cast<uint32_t>(magnitude - (1 << exponent)), exponent);
}

// Writes each tuple as its codeword, the signs of its non-zero values, then any escapes; a decoder
// depends on that order. Signed books carry the signs in the index and write no sign bits. The
// values must lie in the book's range, since nothing here checks the index.
void WriteBand(CBitWriter& writer, const int* q, int width, int book)
{
    const HuffmanCodebook& codebook = SpectrumCodebook(book);
    if (codebook.dimension == 4) {
        for (int i = 0; i < width; i += 4) {
            int index;
            if (codebook.isUnsigned)
                index = 27 * std::abs(q[i]) + 9 * std::abs(q[i + 1]) + 3 * std::abs(q[i + 2]) + std::abs(q[i + 3]);
            else
                index = 27 * (q[i] + 1) + 9 * (q[i + 1] + 1) + 3 * (q[i + 2] + 1) + (q[i + 3] + 1);
            writer.Write(codebook.codes[index], codebook.lengths[index]);
            if (codebook.isUnsigned) {
                for (int n = 0; n < 4; ++n) {
                    if (q[i + n] != 0)
                        writer.Write(q[i + n] < 0 ? 1 : 0, 1);
                }
            }
        }
        return;
    }
    const int offset = codebook.largestValue;
    for (int i = 0; i < width; i += 2) {
        if (!codebook.isUnsigned) {
            const int index = codebook.modulo * (q[i] + offset) + (q[i + 1] + offset);
            writer.Write(codebook.codes[index], codebook.lengths[index]);
            continue;
        }
        const int first = std::abs(q[i]);
        const int second = std::abs(q[i + 1]);
        const bool escape = book == kEscapeCodebook;
        const int firstCoded = escape && first > kEscapeValue ? kEscapeValue : first;
        const int secondCoded = escape && second > kEscapeValue ? kEscapeValue : second;
        const int index = codebook.modulo * firstCoded + secondCoded;
        writer.Write(codebook.codes[index], codebook.lengths[index]);
        if (first != 0)
            writer.Write(q[i] < 0 ? 1 : 0, 1);
        if (second != 0)
            writer.Write(q[i + 1] < 0 ? 1 : 0, 1);
        // A magnitude equal to kEscapeValue needs an escape too, because its codeword is the same
        // as that of a larger, clamped one. Hence >= here but > in the clamping above.
        if (escape && first >= kEscapeValue)
            WriteEscape(writer, first);
        if (escape && second >= kEscapeValue)
            WriteEscape(writer, second);
    }
}

}  // namespace

// Repeats the index formulas of WriteBand with each book's constants written out. Sign bits are
// already in the lengths, so only the escape book adds anything. The caller must have checked that
// the band's largest magnitude suits the book.
int CCoefficientCoder::BandBits(const int* q, int width, int book)
{
    const uint8_t* lengths = Lengths().lengths[book];
    int bits = 0;
    switch (book) {
    case 1:
    case 2:
        for (int i = 0; i < width; i += 4)
            bits += lengths[27 * (q[i] + 1) + 9 * (q[i + 1] + 1) + 3 * (q[i + 2] + 1) + (q[i + 3] + 1)];
        break;
    case 3:
    case 4:
        for (int i = 0; i < width; i += 4)
            bits += lengths[27 * std::abs(q[i]) + 9 * std::abs(q[i + 1]) + 3 * std::abs(q[i + 2]) + std::abs(q[i + 3])];
        break;
    case 5:
    case 6:
        for (int i = 0; i < width; i += 2)
            bits += lengths[9 * (q[i] + 4) + (q[i + 1] + 4)];
        break;
    case 7:
    case 8:
        for (int i = 0; i < width; i += 2)
            bits += lengths[8 * std::abs(q[i]) + std::abs(q[i + 1])];
        break;
    case 9:
    case 10:
        for (int i = 0; i < width; i += 2)
            bits += lengths[13 * std::abs(q[i]) + std::abs(q[i + 1])];
        break;
    default:
        for (int i = 0; i < width; i += 2) {
            const int first = std::abs(q[i]);
            const int second = std::abs(q[i + 1]);
            const int firstCoded = first > kEscapeValue ? kEscapeValue : first;
            const int secondCoded = second > kEscapeValue ? kEscapeValue : second;
            bits += lengths[17 * firstCoded + secondCoded] + EscapeBits(first) + EscapeBits(second);
        }
        break;
    }
    return bits;
}

// Finds the cheapest path through bands and books. Each band either extends the section of its
// book or opens one after the cheapest book of the band before, and the choices are then traced
// back from the last band. The total covers section headers, coefficient bits and the scalefactor
// bits charged to silent bands outside book 0. Needs bands to be at most kMaxBands and largest to
// hold each band's largest magnitude.
int CCoefficientCoder::ChooseCodebooks(const int* q, const uint16_t* offsets, int bands, const int* largest,
                                    int* codebooks)
{
    if (bands <= 0)
        return 0;
    const LengthTables& tables = Lengths();
    // Cheapest total up to each band ending in each book, the length of that book's
    // current section, and the book the previous band used on that path.
    int cost[kMaxBands][kBooks];
    int run[kMaxBands][kBooks];
    int8_t from[kMaxBands][kBooks];
    for (int band = 0; band < bands; ++band) {
        const int start = offsets[band];
        const int width = offsets[band + 1] - start;
        int bandCost[kBooks];
        bandCost[0] = largest[band] == 0 ? 0 : kUnreachable;
        for (int book = 1; book <= kSpectrumCodebooks; ++book) {
            const HuffmanCodebook& codebook = SpectrumCodebook(book);
            // A silent band may stay in a neighbour's section, paying for all-zero tuples and an
            // unchanged scalefactor, which book 0 does not send. That can beat 9 bits for a
            // section of book 0 and 9 more to return to the old book.
            if (largest[band] == 0)
                bandCost[book] = width / codebook.dimension * tables.silentTupleBits[book] + kUnchangedScalefactorBits;
            else if (largest[band] <= codebook.largestValue || book == kEscapeCodebook)
                bandCost[book] = BandBits(q + start, width, book);
            else
                bandCost[book] = kUnreachable;
        }
        int bestPrevious = 0;
        if (band > 0) {
            for (int book = 1; book < kBooks; ++book) {
                if (cost[band - 1][book] < cost[band - 1][bestPrevious])
                    bestPrevious = book;
            }
        }
        for (int book = 0; book < kBooks; ++book) {
            if (bandCost[book] >= kUnreachable) {
                cost[band][book] = kUnreachable;
                run[band][book] = 0;
                from[band][book] = static_cast<int8_t>(book);
                continue;
            }
            const int fresh = (band > 0 ? cost[band - 1][bestPrevious] : 0) + kSectionBookBits + kSectionLengthBits;
            int continued = kUnreachable;
            if (band > 0 && cost[band - 1][book] < kUnreachable) {
                const int length = run[band - 1][book] + 1;
                // Reaching a multiple of 31 adds a length field: going from 30 bands to 31 costs 5
                // bits, as in SectionLengthBits.
                continued = cost[band - 1][book] + (length % kSectionLengthEscape == 0 ? kSectionLengthBits : 0);
            }
            // Extending costs at most 5 bits and a new section 9, so a new one never follows a
            // section of the same book. The runs in the result are thus the very sections that
            // were paid for.
            if (continued <= fresh) {
                cost[band][book] = continued + bandCost[book];
                run[band][book] = run[band - 1][book] + 1;
                from[band][book] = static_cast<int8_t>(book);
            } else {
                cost[band][book] = fresh + bandCost[book];
                run[band][book] = 1;
                from[band][book] = static_cast<int8_t>(band > 0 ? bestPrevious : book);
            }
        }
    }
    int book = 0;
    for (int candidate = 1; candidate < kBooks; ++candidate) {
        if (cost[bands - 1][candidate] < cost[bands - 1][book])
            book = candidate;
    }
    const int total = cost[bands - 1][book];
    // from holds the book of the band before, so it is read only after this band's own book is
    // stored.
    for (int band = bands - 1; band >= 0; --band) {
        codebooks[band] = book;
        book = from[band][book];
    }
    return total;
}

// Merges equal neighbours just as WriteSectionData does, so the count equals the bits that one
// writes.
int CCoefficientCoder::SectionDataBits(const int* codebooks, int bands)
{
    int bits = 0;
    for (int band = 0; band < bands;) {
        int end = band + 1;
        while (end < bands && codebooks[end] == codebooks[band])
            ++end;
        bits += kSectionBookBits + SectionLengthBits(end - band);
        band = end;
    }
    return bits;
}

void CCoefficientCoder::WriteSectionData(CBitWriter& writer, const int* codebooks, int bands)
{
    for (int band = 0; band < bands;) {
        int end = band + 1;
        while (end < bands && codebooks[end] == codebooks[band])
            ++end;
        writer.Write(static_cast<uint32_t>(codebooks[band]), kSectionBookBits);
        int length = end - band;
        // A field of 31 tells the reader that another follows, so the last one must be below 31,
        // even if it is 0: 49 bands go out as 31 and 18, 31 bands as 31 and 0.
        while (length >= kSectionLengthEscape) {
            writer.Write(kSectionLengthEscape, kSectionLengthBits);
            length -= kSectionLengthEscape;
        }
        writer.Write(static_cast<uint32_t>(length), kSectionLengthBits);
        band = end;
    }
}

void CCoefficientCoder::WriteSpectralData(CBitWriter& writer, const int* q, const uint16_t* offsets,
                                       const int* codebooks, int bands)
{
    for (int band = 0; band < bands; ++band) {
        // Bands of book 0 write nothing; the section data alone tells a decoder that they are
        // silent.
        if (codebooks[band] != 0)
            WriteBand(writer, q + offsets[band], offsets[band + 1] - offsets[band], codebooks[band]);
    }
}
