/*
 * Answers questions about sample rates from one table, kRates, which ties each rate to its index
 * and its scalefactor bands. Lookups match the rate exactly, except NearestSupportedSampleRate,
 * which compares distances. A caller with an arbitrary rate therefore settles on a supported one
 * first and asks for index and bands with that.
 */
#include "qtml/codecs/aac/BandTables.h"

#include <cstdlib>

namespace {

// Band b runs from entry b up to, but not including, entry b + 1, hence one entry more than there
// are bands. In each of these tables the edges are multiples of 4, so tuples of two or four
// coefficients fit a band exactly.
const uint16_t kBands48k[49 + 1] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80,
    88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384,
    416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896,
    928, 1024};

const uint16_t kBands32k[51 + 1] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 48, 56, 64, 72, 80,
    88, 96, 108, 120, 132, 144, 160, 176, 196, 216, 240, 264, 292, 320, 352, 384,
    416, 448, 480, 512, 544, 576, 608, 640, 672, 704, 736, 768, 800, 832, 864, 896,
    928, 960, 992, 1024};

const uint16_t kBands24k[47 + 1] = {
    0, 4, 8, 12, 16, 20, 24, 28, 32, 36, 40, 44, 52, 60, 68, 76,
    84, 92, 100, 108, 116, 124, 136, 148, 160, 172, 188, 204, 220, 240, 260, 284,
    308, 336, 364, 396, 432, 468, 508, 552, 600, 652, 704, 768, 832, 896, 960, 1024};

const uint16_t kBands16k[43 + 1] = {
    0, 8, 16, 24, 32, 40, 48, 56, 64, 72, 80, 88, 100, 112, 124, 136,
    148, 160, 172, 184, 196, 212, 228, 244, 260, 280, 300, 320, 344, 368, 396, 424,
    456, 492, 532, 572, 616, 664, 716, 772, 832, 896, 960, 1024};

const uint16_t kBands8k[40 + 1] = {
    0, 12, 24, 36, 48, 60, 72, 84, 96, 108, 120, 132, 144, 156, 172, 188,
    204, 220, 236, 252, 268, 288, 308, 328, 348, 372, 396, 420, 448, 476, 508, 544,
    580, 620, 664, 712, 764, 820, 880, 944, 1024};

struct RateEntry {
    uint32_t rate;
    int index;
    BandLayout bands;
};

// Kept from the highest rate down: the order decides ties in NearestSupportedSampleRate.
const RateEntry kRates[] = {
    {48000, 3, {kBands48k, 49}},
    {44100, 4, {kBands48k, 49}},
    {32000, 5, {kBands32k, 51}},
    {24000, 6, {kBands24k, 47}},
    {22050, 7, {kBands24k, 47}},
    {16000, 8, {kBands16k, 43}},
    {12000, 9, {kBands16k, 43}},
    {11025, 10, {kBands16k, 43}},
    {8000, 11, {kBands8k, 40}},
};

const RateEntry* Find(uint32_t sampleRate)
{
    for (const RateEntry& entry : kRates) {
        if (entry.rate == sampleRate)
            return &entry;
    }
    return nullptr;
}

}  // namespace

int SamplingFrequencyIndex(uint32_t sampleRate)
{
    const RateEntry* entry = Find(sampleRate);
    return entry != nullptr ? entry->index : -1;
}

bool IsSupportedSampleRate(uint32_t sampleRate)
{
    return Find(sampleRate) != nullptr;
}

uint32_t NearestSupportedSampleRate(uint32_t sampleRate)
{
    uint32_t best = kRates[0].rate;
    for (const RateEntry& entry : kRates) {
        // The strict comparison keeps the earlier, higher rate on a tie: 28000 is 4000 away from
        // both 32000 and 24000 and gives 32000. Signed 64-bit differences keep a smaller rate from
        // wrapping.
        if (std::llabs(int64_t{entry.rate} - sampleRate) < std::llabs(int64_t{best} - sampleRate))
            best = entry.rate;
    }
    return best;
}

BandLayout LongWindowBands(uint32_t sampleRate)
{
    return Find(sampleRate)->bands;
}
