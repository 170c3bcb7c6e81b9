/*
 * Writes a VOP macroblock by macroblock and forms the reconstructed picture alongside. Code runs
 * the loop and passes a Job to CodeMacroblock, which picks a mode and calls CodeIntra, CodeInter
 * or CodeSkipped; Finish then books the bits and the quantiser. The Job holds what a discarded
 * attempt must give back, chiefly the running quantiser and the sums, while the vectors, the
 * stored INTRA levels and the packet start are members shared between macroblocks. Open has to
 * succeed before anything is coded, since it sets the dimensions the loops and indices rely on.
 */
#include "qtml/codecs/mpeg4/VopCoder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "qtml/codecs/h263/BlockCoding.h"
#include "qtml/codecs/h263/Dct.h"
#include "qtml/codecs/h263/MacroblockHeader.h"
#include "qtml/codecs/h263/VlcTables.h"
#include "qtml/codecs/mpeg4/Mpeg4Vlc.h"

namespace {

// The largest |level| WriteMpeg4Event takes. AC prediction is refused when a residual would pass
// it, and it also bounds the rebuilt DC coefficient.
constexpr int kMaxSentLevel = 2047;

// With AC prediction the levels go by a scan along the predicted edge's direction:
// predicted from the left, down the columns first; from above, along the rows.
constexpr uint8_t kAlternateVertical[64] = {
    0, 8, 16, 24, 1, 9, 2, 10, 17, 25, 32, 40, 48, 56, 57, 49,
    41, 33, 26, 18, 3, 11, 4, 12, 19, 27, 34, 42, 50, 58, 35, 43,
    51, 59, 20, 28, 5, 13, 6, 14, 21, 29, 36, 44, 52, 60, 37, 45,
    53, 61, 22, 30, 7, 15, 23, 31, 38, 46, 54, 62, 39, 47, 55, 63,
};

// Wraps the array because a constexpr function cannot return a bare one.
struct Scan {
    uint8_t order[64];
};

// Swaps row and column of each position: 8 (row 1, column 0) becomes 1 (row 0, column 1). Deriving
// one scan from the other keeps the two exact mirrors.
constexpr Scan Transposed(const uint8_t (&scan)[64])
{
    Scan transposed{};
    for (int i = 0; i < 64; ++i)
        transposed.order[i] = static_cast<uint8_t>((scan[i] % 8) * 8 + scan[i] / 8);
    return transposed;
}

constexpr Scan kAlternateHorizontal = Transposed(kAlternateVertical);

// The inverse transform can overshoot the sample range; a plain cast would wrap 260 to 4 instead
// of holding it at 255.
inline uint8_t ClipSample(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

// The smaller pair's minimum and the capped maximum bracket the middle value: for 3, -1, 7 this is
// max(-1, min(3, 7)) = 3.
inline int Median(int a, int b, int c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// A packet's bits from its first to the end of the stuffing that closes it, one to
// eight bits.
uint64_t PacketBits(const CH263BitWriter& writer, uint64_t packetFirstBit)
{
    // WriteMpeg4Stuffing adds a whole byte when already aligned, and so does this: with a packet
    // starting at bit 0, 16 bits count as 24, and 17 also as 24.
    return writer.BitCount() + 8 - writer.BitCount() % 8 - packetFirstBit;
}

} // namespace

MotionVector PredictMpeg4Vector(const MotionVector* vectors, int columns, int mbX, int mbY, int packetStart)
{
    // Raster indices decide what is in reach. With 11 columns and a packet starting at 5,
    // macroblock 14 (column 3, row 1) has its left neighbour 13, but 3 and 4 above belong to an
    // earlier packet, so the left vector alone is the prediction. For macroblock 15 the neighbour
    // above right is 5 and counts, so the median is taken with a zero for 4.
    const int index = mbY * columns + mbX;
    const bool hasLeft = mbX > 0 && index - 1 >= packetStart;
    const bool hasAbove = mbY > 0 && index - columns >= packetStart;
    // The column test is needed because at the right edge index - columns + 1 would wrap to the
    // first macroblock of the current row.
    const bool hasAboveRight = mbY > 0 && mbX + 1 < columns && index - columns + 1 >= packetStart;
    const int valid = (hasLeft ? 1 : 0) + (hasAbove ? 1 : 0) + (hasAboveRight ? 1 : 0);
    const MotionVector left = hasLeft ? vectors[index - 1] : MotionVector{};
    const MotionVector above = hasAbove ? vectors[index - columns] : MotionVector{};
    const MotionVector aboveRight = hasAboveRight ? vectors[index - columns + 1] : MotionVector{};
    if (valid == 0)
        return MotionVector{};
    if (valid == 1)
        return hasLeft ? left : (hasAbove ? above : aboveRight);
    return MotionVector{Median(left.x, above.x, aboveRight.x), Median(left.y, above.y, aboveRight.y)};
}

bool CVopCoder::Open(int mbColumns, int mbRows, uint32_t packetBits)
{
    m_columns = mbColumns;
    m_rows = mbRows;
    m_packetBits = packetBits;
    return m_macroblocks.Open(mbColumns * mbRows) && m_intra.Open(mbColumns, mbRows);
}

// Works in two passes because AC prediction is one flag for the whole macroblock: the first
// quantises the six blocks and adds up what prediction would save, the second forms the levels to
// send once the flag is known. The raster levels stay unpredicted, as ReconstructIntra and later
// neighbours need them.
void CVopCoder::QuantiseIntraMb(const CPicture& current, const Place& place, int qp, IntraMacroblock& mb)
{
    CIntraPredictor::Prediction predictions[6];
    // Levels the AC prediction would save: what the predicted edges hold, less what
    // is left of them after prediction.
    int saving = 0;
    bool predictable = true;
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        int16_t levels[64];
        QuantiseIntraBlock(source, stride, qp, levels);
        int16_t* raster = mb.raster[b];
        // Starts at 1 because the DC level is worked out separately below.
        for (int i = 1; i < 64; ++i)
            raster[kZigzag.order[i]] = levels[i];
        // The DC level by the DC step: the DC coefficient is an eighth of the samples' sum.
        int sum = 0;
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                sum += source[y * stride + x];
        }
        const int dcScaler = b < 4 ? LumaDcScaler(qp) : ChromaDcScaler(qp);
        const int dc = DivideRounded(sum, 8 * dcScaler);
        // The cap keeps level times step within 2047, the product ReconstructIntra forms. A block
        // of samples all 255 sums to 16320; with a step of 8 that gives 16320 / 64 = 255, just at
        // the cap of 2047 / 8 = 255.
        raster[0] = static_cast<int16_t>(std::min(dc, kMaxSentLevel / dcScaler));
        // Blocks 2 and 3 predict from 0 and 1 of the same macroblock, so each is kept at once.
        predictions[b] = m_intra.Predict(place.mbX, place.mbY, b, dcScaler, qp);
        m_intra.Store(place.mbX, place.mbY, b, raster, dcScaler, qp);
        mb.dcDifference[b] = raster[0] - predictions[b].dc;
        for (int i = 0; i < 7; ++i) {
            // Prediction from above covers the first row, positions 1 to 7; from the left, the
            // first column, positions 8, 16 up to 56. The second pass must use the same positions.
            const int at = predictions[b].fromAbove ? 1 + i : 8 * (1 + i);
            const int residual = raster[at] - predictions[b].ac[i];
            // A level of 5 predicted as 4 leaves 1 and saves 4; a level of 0 predicted as 3 leaves
            // -3 and costs 3.
            saving += std::abs(raster[at]) - std::abs(residual);
            predictable = predictable && residual >= -kMaxSentLevel && residual <= kMaxSentLevel;
        }
    }
    // A tie leaves prediction off, and one residual out of range in any block rules it out for all
    // six.
    mb.acPrediction = predictable && saving > 0;
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int16_t residual[64];
        std::memcpy(residual, mb.raster[b], sizeof residual);
        const uint8_t* order = kZigzag.order;
        if (mb.acPrediction) {
            for (int i = 0; i < 7; ++i) {
                const int at = predictions[b].fromAbove ? 1 + i : 8 * (1 + i);
                residual[at] = static_cast<int16_t>(residual[at] - predictions[b].ac[i]);
            }
            order = predictions[b].fromAbove ? kAlternateHorizontal.order : kAlternateVertical;
        }
        int16_t any = 0;
        for (int i = 0; i < 64; ++i) {
            mb.sent[b][i] = residual[order[i]];
            // The DC level at scan position 0 is left out, since it has its own code and must not
            // mark a block as having coefficients.
            any |= i > 0 ? mb.sent[b][i] : 0;
        }
        // Block 0 sets bit 32 and block 5 sets bit 1, so cbp >> 2 holds the four luminance blocks
        // and cbp & 3 the two chrominance blocks.
        if (any != 0)
            mb.cbp |= 32 >> b;
    }
}

// Starts from the levels before prediction, which a decoder regains by adding the prediction back.
// They return to zigzag order for Dequantise, whatever scan sent them, and the DC coefficient is
// then overwritten because it scales by its own step.
void CVopCoder::ReconstructIntra(const IntraMacroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        uint8_t* target = BlockOf(reconstruction, place, b, stride);
        int16_t levels[64];
        for (int i = 0; i < 64; ++i)
            levels[i] = mb.raster[b][kZigzag.order[i]];
        int16_t coefficients[64];
        int16_t samples[64];
        Dequantise(levels, qp, true, coefficients);
        coefficients[0] = static_cast<int16_t>(mb.raster[b][0] * (b < 4 ? LumaDcScaler(qp) : ChromaDcScaler(qp)));
        InverseDct(coefficients, samples);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                target[y * stride + x] = ClipSample(samples[y * 8 + x]);
        }
    }
}

// Writes DQUANT only on a change, so the caller must already have sent a macroblock type that
// announces it by the same comparison. From here on job.qp is the quantiser in force.
void CVopCoder::WriteQuantiserChange(Job& job, int wantedQp)
{
    if (wantedQp != job.qp)
        WriteDquant(*job.writer, wantedQp - job.qp);
    job.qp = wantedQp;
}

// Must run after the macroblock is written: the bits are measured from start, and job.qp is by
// then the quantiser it ended with.
void CVopCoder::Finish(Job& job, const Place& place, Mode mode, uint64_t start)
{
    const int index = place.mbY * m_columns + place.mbX;
    m_macroblocks.Record(index, mode, job.writer->BitCount() - start);
    job.qpSum += job.qp;
}

// The levels are formed first because the header depends on them. The MCBPC tables are indexed in
// groups of four by chrominance pattern: with blocks 0 and 5 coded, cbp is 33, which gives column
// 1 there and CBPY entry 8.
void CVopCoder::CodeIntra(Job& job, const Place& place, int wantedQp)
{
    // The DC step follows the quantiser, so a change is sent even without AC levels.
    IntraMacroblock& mb = m_intraMb;
    QuantiseIntraMb(*job.current, place, wantedQp, mb);
    const bool withQuant = wantedQp != job.qp;
    const int cbpc = mb.cbp & 3;
    CH263BitWriter& writer = *job.writer;
    if (job.intraPicture) {
        const VlcCode& mcbpc = kMcbpcIntra[(withQuant ? 4 : 0) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    } else {
        writer.Put(0, 1); // coded
        const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 16 : 12) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    }
    writer.Put(mb.acPrediction ? 1 : 0, 1);
    const VlcCode& cbpy = kCbpy[mb.cbp >> 2];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    const uint64_t start = writer.BitCount();
    // The DC difference goes out for every block, even one without a cbp bit; the AC events
    // therefore begin at position 1.
    for (int b = 0; b < 6; ++b) {
        WriteMpeg4IntraDc(writer, mb.dcDifference[b], b < 4);
        if (mb.cbp & (32 >> b))
            WriteMpeg4Coefficients(writer, mb.sent[b], 1, true);
    }
    job.result.textureBits += writer.BitCount() - start;
    ReconstructIntra(mb, job.qp, *job.reconstruction, place);
}

// Answers the mode actually used, because a macroblock that quantises to nothing under a zero
// vector is turned into a skipped one before any bit is written.
CVopCoder::Mode CVopCoder::CodeInter(Job& job, const Place& place, MotionVector vector, int wantedQp)
{
    CInterMacroblock& mb = m_interMb;
    mb.Predict(*job.reference, place, vector);
    mb.Quantise(*job.current, place, wantedQp);
    if (mb.Cbp() == 0 && vector == MotionVector{}) {
        CodeSkipped(job, place);
        return CCodedMacroblocks::kSkipped;
    }
    // Without coefficients the quantiser is not needed and stays.
    if (mb.Cbp() == 0)
        wantedQp = job.qp;
    // Compared only after wantedQp may have fallen back, so a macroblock without coefficients
    // never announces a change.
    const bool withQuant = wantedQp != job.qp;
    CH263BitWriter& writer = *job.writer;
    writer.Put(0, 1); // coded
    const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 4 : 0) + (mb.Cbp() & 3)];
    writer.Put(mcbpc.code, mcbpc.length);
    // INTER macroblocks use the CBPY table with the pattern inverted: luminance pattern 8 takes
    // entry 15 - 8 = 7.
    const VlcCode& cbpy = kCbpy[15 - (mb.Cbp() >> 2)];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    MotionVector* vectors = m_macroblocks.Vectors();
    WriteVectorDifference(writer, vector, PredictMpeg4Vector(vectors, m_columns, place.mbX, place.mbY, m_packetStart));
    // Later macroblocks predict from this entry, which held zero until now.
    vectors[place.mbY * m_columns + place.mbX] = vector;
    const uint64_t start = writer.BitCount();
    for (int b = 0; b < 6; ++b) {
        if (mb.Cbp() & (32 >> b))
            WriteMpeg4Coefficients(writer, mb.Levels()[b], 0, false);
    }
    job.result.textureBits += writer.BitCount() - start;
    mb.Reconstruct(job.qp, *job.reconstruction, place);
    return CCodedMacroblocks::kInter;
}

void CVopCoder::CodeSkipped(Job& job, const Place& place)
{
    job.writer->Put(1, 1); // not coded
    CopyMacroblock(*job.reference, *job.reconstruction, place);
}

// Takes no pictures, so the caller has to see to the reconstruction itself. One bit per macroblock
// is recorded, leaving out the header and stuffing.
uint64_t CVopCoder::CodeRepeat(const CVideoObjectLayer& layer, uint32_t frameNumber, int qp, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    layer.WriteVopHeader(writer, false, qp, frameNumber);
    const int count = m_columns * m_rows;
    for (int index = 0; index < count; ++index) {
        writer.Put(1, 1); // not coded
        m_macroblocks.Record(index, CCodedMacroblocks::kSkipped, 1);
    }
    WriteMpeg4Stuffing(writer);
    return writer.BitCount();
}

void CVopCoder::CodeMacroblock(Job& job, int index, const CMotionEstimator& motion, const CIntraRefresh& refresh,
                               const CRateController& rate)
{
    const Place place = PlaceOf(*job.current, index % m_columns, index / m_columns);
    const uint64_t start = job.writer->BitCount();
    // DQUANT moves the quantiser by at most two steps.
    int wantedQp = rate.MacroblockQp(index, start, job.qp);
    // With job.qp at 10, a wish for 15 becomes 12; the rest has to wait for later macroblocks.
    wantedQp = std::max(job.qp - 2, std::min(job.qp + 2, wantedQp));
    // Cleared before the mode is chosen, so INTRA and skipped macroblocks leave zero for their
    // neighbours, and nothing stays from an earlier picture or a discarded attempt.
    m_macroblocks.Vectors()[index] = MotionVector{};
    if (job.intraPicture) {
        CodeIntra(job, place, wantedQp);
        Finish(job, place, CCodedMacroblocks::kIntra, start);
        return;
    }
    const MacroblockMotion& estimate = motion.At(index);
    MotionVector vector = estimate.zeroSad <= estimate.sad ? MotionVector{} : estimate.vector;
    // One macroblock wide, decoders differ on the predictor below the first row
    // (the one valid neighbour, or a median with two zeros); zero vectors only
    // leave every predictor zero.
    if (m_columns == 1)
        vector = MotionVector{};
    if (refresh.IsDue(index) || PrefersIntra(estimate)) {
        CodeIntra(job, place, wantedQp);
        Finish(job, place, CCodedMacroblocks::kIntra, start);
        return;
    }
    // Only for a nonzero vector, since CodeInter finds the skip itself when the vector is zero.
    // The SAD bound grows with the quantiser and spares hopeless cases the fuller test.
    const bool tryZero = !(vector == MotionVector{})
                         && estimate.zeroSad < CInterMacroblock::kSkipTrialSadPerQp * wantedQp;
    if (tryZero && CInterMacroblock::IsSkippable(*job.current, *job.reference, place, wantedQp)) {
        CodeSkipped(job, place);
        Finish(job, place, CCodedMacroblocks::kSkipped, start);
        return;
    }
    Finish(job, place, CodeInter(job, place, vector, wantedQp), start);
}

// The order matters: stuffing belongs to the old packet and brings the header to a byte boundary,
// and the new packet's count starts before its header. Moving the packet start in both places cuts
// off vector and INTRA prediction from what came before.
void CVopCoder::StartPacket(const CVideoObjectLayer& layer, Job& job, int index, uint64_t& packetFirstBit)
{
    WriteMpeg4Stuffing(*job.writer);
    packetFirstBit = job.writer->BitCount();
    layer.WritePacketHeader(*job.writer, job.intraPicture, index, job.qp);
    m_packetStart = index;
    m_intra.StartPacket(index);
}

CVopCoder::Result CVopCoder::Code(const CVideoObjectLayer& layer, uint32_t frameNumber, bool intra, int qp,
                                  const CPicture& current, const CPicture& reference, CPicture& reconstruction,
                                  const CMotionEstimator& motion, const CIntraRefresh& refresh,
                                  const CRateController& rate, uint64_t bitLimit, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    Job job{&current, &reference, &reconstruction, &writer, intra, qp, 0, Result()};
    m_intra.StartVop();
    m_packetStart = 0;
    uint64_t packetFirstBit = 0;
    layer.WriteVopHeader(writer, intra, qp, frameNumber);
    const int count = m_columns * m_rows;
    // The limit is tested between macroblocks, so the one that crosses it is still written whole
    // and the count ends above the limit.
    for (int index = 0; index < count && writer.BitCount() <= bitLimit; ++index) {
        const CH263BitWriter::Mark mark = writer.Position();
        // The Job copy restores the quantiser and sums, but only points to the writer, which needs
        // its own mark.
        const Job before = job;
        CodeMacroblock(job, index, motion, refresh, rate);
        // A macroblock that takes its packet past the limit goes first in a new one
        // and is coded again, its neighbours before it out of reach. Alone in its
        // packet it stays: the level then answers for that packet.
        if (index == m_packetStart || PacketBits(writer, packetFirstBit) <= m_packetBits)
            continue;
        writer.Rewind(mark);
        job = before;
        // Measured after the rewind, so it covers the packet without the rejected macroblock, and
        // after the Job is restored, which would otherwise undo the new maximum.
        job.result.largestPacketBits = std::max(job.result.largestPacketBits, PacketBits(writer, packetFirstBit));
        StartPacket(layer, job, index, packetFirstBit);
        CodeMacroblock(job, index, motion, refresh, rate);
    }
    // Has to come before the stuffing, which PacketBits already counts; afterwards it would add
    // another eight bits.
    job.result.largestPacketBits = std::max(job.result.largestPacketBits, PacketBits(writer, packetFirstBit));
    WriteMpeg4Stuffing(writer);
    job.result.bits = writer.BitCount();
    job.result.meanQp = static_cast<double>(job.qpSum) / (static_cast<double>(m_columns) * m_rows);
    return job.result;
}
