/*
 * Writes quantised levels and INTRA DC differences as variable-length codes, and counts the bits
 * of the levels without writing them. A block is split into events of last, run and level;
 * ChooseCoding finds a table code for the event or one of three escapes, and both the writer and
 * the counter go by its answer. The INTRA table is expanded at compile time from its list of
 * events. The limits that the escapes need are read off the INTRA and INTER tables on first use. A
 * code of length 0 means throughout that the event has none.
 */
#include "qtml/codecs/mpeg4/Mpeg4Vlc.h"

namespace {

struct IntraEvent {
    uint8_t last;
    uint8_t run;
    uint8_t level;
    uint16_t code;
    uint8_t length;
};

// The INTRA events, by last, run and level; the codes are the INTER table's codes
// handed out again, with longer level runs near the DC term.
constexpr IntraEvent kIntraEvents[] = {
    {0, 0, 1, 0x2, 2}, {0, 0, 2, 0x6, 3}, {0, 0, 3, 0xf, 4}, {0, 0, 4, 0xd, 5}, {0, 0, 5, 0xc, 5},
    {0, 0, 6, 0x15, 6}, {0, 0, 7, 0x13, 6}, {0, 0, 8, 0x12, 6}, {0, 0, 9, 0x17, 7}, {0, 0, 10, 0x1f, 8},
    {0, 0, 11, 0x1e, 8}, {0, 0, 12, 0x1d, 8}, {0, 0, 13, 0x25, 9}, {0, 0, 14, 0x24, 9}, {0, 0, 15, 0x23, 9},
    {0, 0, 16, 0x21, 9}, {0, 0, 17, 0x21, 10}, {0, 0, 18, 0x20, 10}, {0, 0, 19, 0xf, 10}, {0, 0, 20, 0xe, 10},
    {0, 0, 21, 0x7, 11}, {0, 0, 22, 0x6, 11}, {0, 0, 23, 0x20, 11}, {0, 0, 24, 0x21, 11}, {0, 0, 25, 0x50, 12},
    {0, 0, 26, 0x51, 12}, {0, 0, 27, 0x52, 12},
    {0, 1, 1, 0xe, 4}, {0, 1, 2, 0x14, 6}, {0, 1, 3, 0x16, 7}, {0, 1, 4, 0x1c, 8}, {0, 1, 5, 0x20, 9},
    {0, 1, 6, 0x1f, 9}, {0, 1, 7, 0xd, 10}, {0, 1, 8, 0x22, 11}, {0, 1, 9, 0x53, 12}, {0, 1, 10, 0x55, 12},
    {0, 2, 1, 0xb, 5}, {0, 2, 2, 0x15, 7}, {0, 2, 3, 0x1e, 9}, {0, 2, 4, 0xc, 10}, {0, 2, 5, 0x56, 12},
    {0, 3, 1, 0x11, 6}, {0, 3, 2, 0x1b, 8}, {0, 3, 3, 0x1d, 9}, {0, 3, 4, 0xb, 10},
    {0, 4, 1, 0x10, 6}, {0, 4, 2, 0x22, 9}, {0, 4, 3, 0xa, 10},
    {0, 5, 1, 0xd, 6}, {0, 5, 2, 0x1c, 9}, {0, 5, 3, 0x8, 10},
    {0, 6, 1, 0x12, 7}, {0, 6, 2, 0x1b, 9}, {0, 6, 3, 0x54, 12},
    {0, 7, 1, 0x14, 7}, {0, 7, 2, 0x1a, 9}, {0, 7, 3, 0x57, 12},
    {0, 8, 1, 0x19, 8}, {0, 8, 2, 0x9, 10},
    {0, 9, 1, 0x18, 8}, {0, 9, 2, 0x23, 11},
    {0, 10, 1, 0x17, 8}, {0, 11, 1, 0x19, 9}, {0, 12, 1, 0x18, 9}, {0, 13, 1, 0x7, 10}, {0, 14, 1, 0x58, 12},
    {1, 0, 1, 0x7, 4}, {1, 0, 2, 0xc, 6}, {1, 0, 3, 0x16, 8}, {1, 0, 4, 0x17, 9}, {1, 0, 5, 0x6, 10},
    {1, 0, 6, 0x5, 11}, {1, 0, 7, 0x4, 11}, {1, 0, 8, 0x59, 12},
    {1, 1, 1, 0xf, 6}, {1, 1, 2, 0x16, 9}, {1, 1, 3, 0x5, 10},
    {1, 2, 1, 0xe, 6}, {1, 2, 2, 0x4, 10},
    {1, 3, 1, 0x11, 7}, {1, 3, 2, 0x24, 11},
    {1, 4, 1, 0x10, 7}, {1, 4, 2, 0x25, 11},
    {1, 5, 1, 0x13, 7}, {1, 5, 2, 0x5a, 12},
    {1, 6, 1, 0x15, 8}, {1, 6, 2, 0x5b, 12},
    {1, 7, 1, 0x14, 8}, {1, 8, 1, 0x13, 8}, {1, 9, 1, 0x1a, 8}, {1, 10, 1, 0x15, 9}, {1, 11, 1, 0x14, 9},
    {1, 12, 1, 0x13, 9}, {1, 13, 1, 0x12, 9}, {1, 14, 1, 0x11, 9}, {1, 15, 1, 0x26, 11}, {1, 16, 1, 0x27, 11},
    {1, 17, 1, 0x5c, 12}, {1, 18, 1, 0x5d, 12}, {1, 19, 1, 0x5e, 12}, {1, 20, 1, 0x5f, 12},
};

// One more than the largest run, 20, and the largest level, 27, in the list above. A longer event
// added there needs these raised, as they size the array the events are stored in.
constexpr int kIntraRuns = 21;
constexpr int kIntraLevels = 28;
// Runs and levels of the INTER table's events stay below these.
constexpr int kInterRuns = 41;
constexpr int kInterLevels = 13;

struct IntraTable {
    VlcCode codes[2][kIntraRuns][kIntraLevels];
};

constexpr IntraTable BuildIntraTable()
{
    // Zeroed first, so that combinations absent from the list keep length 0, the sign of no code.
    IntraTable table{};
    for (const IntraEvent& event : kIntraEvents)
        table.codes[event.last][event.run][event.level] = VlcCode{event.code, event.length};
    return table;
}

constexpr IntraTable kIntraTable = BuildIntraTable();

VlcCode CodeOf(bool intraTable, int last, int run, int level)
{
    // ChooseCoding may pass a level reduced by an offset, so nothing left over must read as no
    // code.
    if (level <= 0)
        return VlcCode{0, 0};
    return intraTable ? Mpeg4IntraTcoefCode(last, run, level) : TcoefCode(last, run, level);
}

// LMAX and RMAX of both tables, read off the codes once.
struct Limits {
    int8_t maxLevel[2][2][64];   // [intra][last][run]
    // Both tables share the INTRA bound, the larger one; INTER levels from 13 up just keep their
    // -1.
    int8_t maxRun[2][2][kIntraLevels]; // [intra][last][level]
};

Limits BuildLimits()
{
    Limits limits{};
    for (int intra = 0; intra < 2; ++intra) {
        for (int last = 0; last < 2; ++last) {
            // Run 0 is a valid maximum, so a level without codes needs -1. For maxLevel the
            // zeroing is enough, as levels start at 1.
            for (int level = 0; level < kIntraLevels; ++level)
                limits.maxRun[intra][last][level] = -1;
            const int runs = intra ? kIntraRuns : kInterRuns;
            const int levels = intra ? kIntraLevels : kInterLevels;
            for (int run = 0; run < runs; ++run) {
                for (int level = 1; level < levels; ++level) {
                    if (CodeOf(intra != 0, last, run, level).length == 0)
                        continue;
                    if (level > limits.maxLevel[intra][last][run])
                        limits.maxLevel[intra][last][run] = static_cast<int8_t>(level);
                    if (run > limits.maxRun[intra][last][level])
                        limits.maxRun[intra][last][level] = static_cast<int8_t>(run);
                }
            }
        }
    }
    return limits;
}

const Limits& TableLimits()
{
    // A local static is built once, even when several threads ask first at the same time.
    static const Limits limits = BuildLimits();
    return limits;
}

// How an event goes out: by the table (escape 0), an escape with a level offset (1), a
// run offset (2), or the fixed-length escape (3); code is the table code used.
struct EventCoding {
    int escape;
    VlcCode code;
};

EventCoding ChooseCoding(bool intraTable, int last, int run, int magnitude)
{
    // The table code is tried first, then the level offset, the run offset and last the
    // fixed-length form. The first that works is taken, without comparing lengths.
    VlcCode code = CodeOf(intraTable, last, run, magnitude);
    if (code.length != 0)
        return EventCoding{0, code};
    const int maxLevel = Mpeg4MaxLevel(intraTable, last, run);
    if (maxLevel > 0) {
        // In the INTRA table, last 0, run 0 reaches level 27, so level 30 goes as escape 1 with
        // the code of level 3.
        code = CodeOf(intraTable, last, run, magnitude - maxLevel);
        if (code.length != 0)
            return EventCoding{1, code};
    }
    const int maxRun = Mpeg4MaxRun(intraTable, last, magnitude);
    if (maxRun >= 0 && run > maxRun) {
        // The further 1 maps the first run past the maximum to 0. In the INTRA table, last 0,
        // level 1 reaches run 14, so run 16 goes as escape 2 with the code of run 1. Run 30 would
        // leave 15, which has no code, and falls through to escape 3.
        code = CodeOf(intraTable, last, run - maxRun - 1, magnitude);
        if (code.length != 0)
            return EventCoding{2, code};
    }
    return EventCoding{3, VlcCode{0, 0}};
}

int LastNonZero(const int16_t levels[64], int first)
{
    for (int i = 63; i >= first; --i) {
        if (levels[i] != 0)
            return i;
    }
    // With -1 the callers' loops do not run, so a block without levels from first on yields no
    // events and no bits.
    return -1;
}

} // namespace

const VlcCode kMpeg4LumaDcSize[13] = {
    {0x3, 3}, {0x3, 2}, {0x2, 2}, {0x2, 3}, {0x1, 3}, {0x1, 4}, {0x1, 5},
    {0x1, 6}, {0x1, 7}, {0x1, 8}, {0x1, 9}, {0x1, 10}, {0x1, 11},
};

const VlcCode kMpeg4ChromaDcSize[13] = {
    {0x3, 2}, {0x2, 2}, {0x1, 2}, {0x1, 3}, {0x1, 4}, {0x1, 5}, {0x1, 6},
    {0x1, 7}, {0x1, 8}, {0x1, 9}, {0x1, 10}, {0x1, 11}, {0x1, 12},
};

VlcCode Mpeg4IntraTcoefCode(int last, int run, int level)
{
    // The bounds keep run and level inside the array; last is not checked and must be 0 or 1.
    if (run < 0 || run >= kIntraRuns || level <= 0 || level >= kIntraLevels)
        return VlcCode{0, 0};
    return kIntraTable.codes[last][run][level];
}

int Mpeg4MaxLevel(bool intraTable, int last, int run)
{
    // 0 stands for a run without codes, which makes ChooseCoding skip the level offset.
    return run >= 0 && run < 64 ? TableLimits().maxLevel[intraTable ? 1 : 0][last][run] : 0;
}

int Mpeg4MaxRun(bool intraTable, int last, int level)
{
    return level > 0 && level < kIntraLevels ? TableLimits().maxRun[intraTable ? 1 : 0][last][level] : -1;
}

int WriteMpeg4Event(CH263BitWriter& writer, bool intraTable, int last, int run, int level)
{
    // The tables hold magnitudes, so the sign travels as a bit of its own after the code; escape 3
    // carries a signed level instead.
    const int magnitude = level < 0 ? -level : level;
    const uint32_t sign = level < 0 ? 1 : 0;
    const EventCoding coding = ChooseCoding(intraTable, last, run, magnitude);
    switch (coding.escape) {
    case 0:
        writer.Put(coding.code.code, coding.code.length);
        writer.Put(sign, 1);
        return coding.code.length + 1;
    case 1:
        writer.Put(kTcoefEscape.code, kTcoefEscape.length);
        // The bits after the escape code tell the three forms apart: 0 for a level offset, 10 for
        // a run offset, 11 for fixed length. None begins another, so a reader can decide bit by
        // bit.
        writer.Put(0, 1);
        writer.Put(coding.code.code, coding.code.length);
        writer.Put(sign, 1);
        return kTcoefEscape.length + 1 + coding.code.length + 1;
    case 2:
        writer.Put(kTcoefEscape.code, kTcoefEscape.length);
        writer.Put(2, 2);
        writer.Put(coding.code.code, coding.code.length);
        writer.Put(sign, 1);
        return kTcoefEscape.length + 2 + coding.code.length + 1;
    default:
        writer.Put(kTcoefEscape.code, kTcoefEscape.length);
        writer.Put(3, 2);
        writer.Put(static_cast<uint32_t>(last), 1);
        writer.Put(static_cast<uint32_t>(run), 6);
        writer.Put(1, 1); // marker
        // The mask keeps 12 bits of two's complement: -5 goes out as 0xFFB. Levels must therefore
        // lie within -2048 to 2047.
        writer.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
        writer.Put(1, 1); // marker
        return kTcoefEscape.length + 2 + 1 + 6 + 1 + 12 + 1;
    }
}

int Mpeg4EventBits(bool intraTable, int last, int run, int level)
{
    // These sums must match what WriteMpeg4Event puts out for the same escape, or bit counts would
    // drift from the stream. INTRA last 0, run 0, level 30 costs the escape code plus 1 + 4 + 1
    // bits.
    const EventCoding coding = ChooseCoding(intraTable, last, run, level < 0 ? -level : level);
    switch (coding.escape) {
    case 0: return coding.code.length + 1;
    case 1: return kTcoefEscape.length + 1 + coding.code.length + 1;
    case 2: return kTcoefEscape.length + 2 + coding.code.length + 1;
    default: return kTcoefEscape.length + 2 + 1 + 6 + 1 + 12 + 1;
    }
}

void WriteMpeg4Coefficients(CH263BitWriter& writer, const int16_t levels[64], int first, bool intraTable)
{
    // The last non-zero level has to be known beforehand, because its event carries last = 1.
    // Levels 5, 0, 0, -1 and then zeros, from first 0, give the events (0, 0, 5) and (1, 2, -1).
    const int last = LastNonZero(levels, first);
    int run = 0;
    for (int i = first; i <= last; ++i) {
        if (levels[i] == 0) {
            ++run;
            continue;
        }
        WriteMpeg4Event(writer, intraTable, i == last ? 1 : 0, run, levels[i]);
        run = 0;
    }
}

int Mpeg4CoefficientBits(const int16_t levels[64], int first, bool intraTable)
{
    const int last = LastNonZero(levels, first);
    int bits = 0;
    int run = 0;
    // The same walk as in WriteMpeg4Coefficients; a change to how events are split belongs in
    // both.
    for (int i = first; i <= last; ++i) {
        if (levels[i] == 0) {
            ++run;
            continue;
        }
        bits += Mpeg4EventBits(intraTable, i == last ? 1 : 0, run, levels[i]);
        run = 0;
    }
    return bits;
}

void WriteMpeg4IntraDc(CH263BitWriter& writer, int difference, bool luma)
{
    const int magnitude = difference < 0 ? -difference : difference;
    int size = 0;
    // size is the number of bits in the magnitude: 0 for 0, 3 for 5. It stops at 12, the last
    // entry of the size tables, so differences must stay within -4095 to 4095.
    while (size < 12 && (magnitude >> size) != 0)
        ++size;
    const VlcCode& code = (luma ? kMpeg4LumaDcSize : kMpeg4ChromaDcSize)[size];
    writer.Put(code.code, code.length);
    // Size 0 already says that the difference is 0, so no value bits follow.
    if (size == 0)
        return;
    // Negative differences go as their value plus 2^size - 1: the leading bit tells the sign.
    const int value = difference > 0 ? difference : difference + (1 << size) - 1;
    // At size 3, 5 goes as 101 and -5 as -5 + 7 = 2, or 010.
    writer.Put(static_cast<uint32_t>(value), size);
    // A long value can be all zeros, as -511 is at size 9; the marker ends such a run with a 1.
    if (size > 8)
        writer.Put(1, 1); // marker
}
