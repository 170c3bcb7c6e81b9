/*
 * Turns a picture into macroblock data and builds the matching reconstruction on the way. Code
 * picks INTRA, INTER or skipped for each macroblock it reaches, hands it to the method for that
 * mode, and lets Finish record the mode and the bits spent. The Job carries the quantiser from one
 * macroblock to the next, since the bitstream sends only its changes. Vectors already coded stay
 * in m_macroblocks, where the prediction of later ones reads them, so raster order matters. Open
 * sets the dimensions and comes before any coding.
 */
#include "qtml/codecs/h263/PictureCoder.h"

#include <algorithm>
#include <new>

#include "qtml/codecs/h263/BlockCoding.h"
#include "qtml/codecs/h263/MacroblockHeader.h"
#include "qtml/codecs/h263/VlcTables.h"

bool CPictureCoder::Open(int mbColumns, int mbRows)
{
    m_columns = mbColumns;
    m_rows = mbRows;
    return m_macroblocks.Open(mbColumns * mbRows);
}

void CPictureCoder::QuantiseIntraMb(const CPicture& current, const Place& place, int qp, IntraMacroblock& mb) const
{
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        // Block 0 sets bit 32 and block 5 sets bit 1, the order in which WriteBlocks tests them.
        if (QuantiseIntraBlock(source, stride, qp, mb.levels[b]))
            mb.cbp |= 32 >> b;
    }
}

void CPictureCoder::ReconstructIntra(const IntraMacroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        uint8_t* target = BlockOf(reconstruction, place, b, stride);
        // INTRA blocks have no prediction, hence the null pointer and zero stride.
        ReconstructBlock(mb.levels[b], qp, true, nullptr, 0, target, stride);
    }
}

// The DC of an INTRA block is written whatever cbp says; cbp governs only the coefficients after
// it. Answers the bits written, which the callers add to textureBits.
uint64_t CPictureCoder::WriteBlocks(CH263BitWriter& writer, const int16_t (&levels)[6][64], int cbp,
                                    bool intra) const
{
    const uint64_t start = writer.BitCount();
    for (int b = 0; b < 6; ++b) {
        if (intra)
            WriteIntraDc(writer, levels[b]);
        if (cbp & (32 >> b))
            WriteCoefficients(writer, levels[b], intra);
    }
    return writer.BitCount() - start;
}

// Writes the step from the old quantiser before replacing it. The test must agree with withQuant
// in the callers: the macroblock type sent earlier tells the decoder whether DQUANT follows.
void CPictureCoder::WriteQuantiserChange(Job& job, int wantedQp)
{
    if (wantedQp != job.qp)
        WriteDquant(*job.writer, wantedQp - job.qp);
    job.qp = wantedQp;
}

// Runs after the macroblock is written, so that the bit count is complete and job.qp is the
// quantiser it was really coded with.
void CPictureCoder::Finish(Job& job, const Place& place, Mode mode, uint64_t start)
{
    const int index = place.mbY * m_columns + place.mbX;
    m_macroblocks.Record(index, mode, job.writer->BitCount() - start);
    job.qpSum += job.qp;
}

void CPictureCoder::CodeIntra(Job& job, const Place& place, int wantedQp)
{
    IntraMacroblock& mb = m_intraMb;
    // INTRA DC has a fixed step in H.263, so with cbp 0 the levels found at wantedQp stay right
    // when the quantiser is left at job.qp.
    QuantiseIntraMb(*job.current, place, wantedQp, mb);
    // A change of quantiser rides on INTRA+Q; without AC coefficients it buys nothing.
    if (mb.cbp == 0)
        wantedQp = job.qp;
    const bool withQuant = wantedQp != job.qp;
    // The low two bits are chrominance, the upper four luminance: cbp 33 gives cbpc 1 and index 8
    // into kCbpy.
    const int cbpc = mb.cbp & 3;
    CH263BitWriter& writer = *job.writer;
    if (job.intraPicture) {
        const VlcCode& mcbpc = kMcbpcIntra[(withQuant ? 4 : 0) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    } else {
        writer.Put(0, 1); // COD: coded
        // Entries from 12 are INTRA and from 16 INTRA+Q in the P picture table; CodeInter uses
        // those from 0 and 4.
        const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 16 : 12) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    }
    const VlcCode& cbpy = kCbpy[mb.cbp >> 2];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    job.result.textureBits += WriteBlocks(writer, mb.levels, mb.cbp, true);
    // job.qp has by now taken the new value, so this dequantises as the decoder will.
    ReconstructIntra(mb, job.qp, *job.reconstruction, place);
}

CPictureCoder::Mode CPictureCoder::CodeInter(Job& job, const Place& place, MotionVector vector, int wantedQp)
{
    CInterMacroblock& mb = m_interMb;
    mb.Predict(*job.reference, place, vector);
    mb.Quantise(*job.current, place, wantedQp);
    // Decided before any bit is written, so a skip leaves both the output and the quantiser as
    // they were. A vector other than zero must be sent even without coefficients.
    if (mb.Cbp() == 0 && vector == MotionVector{}) {
        CodeSkipped(job, place);
        return CCodedMacroblocks::kSkipped;
    }
    // Without coefficients the quantiser is not needed and stays.
    if (mb.Cbp() == 0)
        wantedQp = job.qp;
    const bool withQuant = wantedQp != job.qp;
    CH263BitWriter& writer = *job.writer;
    writer.Put(0, 1); // COD: coded
    const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 4 : 0) + (mb.Cbp() & 3)];
    writer.Put(mcbpc.code, mcbpc.length);
    // INTER macroblocks use the CBPY codes for the complement: with all four luminance blocks
    // coded, 15 becomes index 0.
    const VlcCode& cbpy = kCbpy[15 - (mb.Cbp() >> 2)];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    MotionVector* vectors = m_macroblocks.Vectors();
    WriteVectorDifference(writer, vector, PredictVector(vectors, m_columns, place.mbX, place.mbY));
    // Stored for the median prediction of later neighbours, which must see the vector the decoder
    // has.
    vectors[place.mbY * m_columns + place.mbX] = vector;
    job.result.textureBits += WriteBlocks(writer, mb.Levels(), mb.Cbp(), false);
    mb.Reconstruct(job.qp, *job.reconstruction, place);
    return CCodedMacroblocks::kInter;
}

void CPictureCoder::CodeSkipped(Job& job, const Place& place)
{
    job.writer->Put(1, 1); // COD: not coded
    // A decoder repeats the reference here, so the reconstruction must do the same.
    CopyMacroblock(*job.reference, *job.reconstruction, place);
}

// Writes no samples, since the result equals the reference. At 176x144 the 99 macroblocks take 99
// bits after the header.
uint64_t CPictureCoder::CodeRepeat(const CPictureFormat& format, uint32_t frameNumber, int qp, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    format.WriteHeader(writer, false, qp, frameNumber);
    const int count = m_columns * m_rows;
    for (int index = 0; index < count; ++index) {
        writer.Put(1, 1); // COD: not coded
        m_macroblocks.Record(index, CCodedMacroblocks::kSkipped, 1);
    }
    writer.AlignWithZeros();
    return writer.BitCount();
}

CPictureCoder::Result CPictureCoder::Code(const CPictureFormat& format, uint32_t frameNumber, bool intra, int qp,
                                          const CPicture& current, const CPicture& reference,
                                          CPicture& reconstruction, const CMotionEstimator& motion,
                                          const CIntraRefresh& refresh, const CRateController& rate,
                                          uint64_t bitLimit, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    Job job{&current, &reference, &reconstruction, &writer, intra, qp, 0, Result()};
    format.WriteHeader(writer, intra, qp, frameNumber);
    // Both loops test the limit: the inner one leaves the row, the outer one then ends the
    // picture.
    for (int mbY = 0; mbY < m_rows && writer.BitCount() <= bitLimit; ++mbY) {
        for (int mbX = 0; mbX < m_columns && writer.BitCount() <= bitLimit; ++mbX) {
            const int index = mbY * m_columns + mbX;
            const Place place = PlaceOf(current, mbX, mbY);
            const uint64_t start = writer.BitCount();
            // DQUANT moves the quantiser by at most two steps.
            int wantedQp = rate.MacroblockQp(index, start, job.qp);
            // The result lies between job.qp and the wanted value, so it is a valid quantiser if
            // both are. From 10, a wish for 15 gives 12.
            wantedQp = std::max(job.qp - 2, std::min(job.qp + 2, wantedQp));
            // INTRA and skipped macroblocks must count as zero in vector prediction; only
            // CodeInter overwrites this.
            m_macroblocks.Vectors()[index] = MotionVector{};
            if (intra) {
                CodeIntra(job, place, wantedQp);
                Finish(job, place, CCodedMacroblocks::kIntra, start);
                continue;
            }
            const MacroblockMotion& estimate = motion.At(index);
            // The search weighs vector bits; the zero vector wins where it predicts as
            // well, since it alone allows a skip.
            MotionVector vector = estimate.zeroSad <= estimate.sad ? MotionVector{} : estimate.vector;
            // A due refresh wins over any cost. Otherwise an activity of 1200 needs both SADs
            // above 1700 to choose INTRA.
            if (refresh.IsDue(index) || PrefersIntra(estimate)) {
                CodeIntra(job, place, wantedQp);
                Finish(job, place, CCodedMacroblocks::kIntra, start);
                continue;
            }
            // The zero vector may leave nothing to code, and a skipped macroblock costs one bit.
            const bool tryZero = !(vector == MotionVector{})
                                 && estimate.zeroSad < CInterMacroblock::kSkipTrialSadPerQp * wantedQp;
            // Tried only for a vector other than zero, as CodeInter finds the skip itself for the
            // zero vector. If the trial fails, the estimated vector is coded.
            if (tryZero && CInterMacroblock::IsSkippable(current, reference, place, wantedQp)) {
                CodeSkipped(job, place);
                Finish(job, place, CCodedMacroblocks::kSkipped, start);
                continue;
            }
            // CodeInter runs as an argument, so it is done before Finish reads the bit count and
            // quantiser.
            Finish(job, place, CodeInter(job, place, vector, wantedQp), start);
        }
    }
    writer.AlignWithZeros();
    job.result.bits = writer.BitCount();
    // Divides by the macroblocks of the whole picture, so it is a true mean only when coding
    // reached the end.
    job.result.meanQp = static_cast<double>(job.qpSum) / (static_cast<double>(m_columns) * m_rows);
    return job.result;
}
