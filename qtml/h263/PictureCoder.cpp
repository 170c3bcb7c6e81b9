/*
 * Codes one picture as an H.263 bit stream and builds the reconstruction that the decoder will
 * also arrive at. Code visits the macroblocks in raster order, picks a quantiser and a mode for
 * each, transforms and quantises, writes the codes and then reconstructs from the quantised
 * levels. Predict fills the shared m_prediction buffer, which QuantiseInterMb and ReconstructInter
 * then read, so it must run before both. CodeRepeat is the short path, a picture made of skipped
 * macroblocks. Open must have succeeded before either, as both record modes and bits per
 * macroblock.
 */
#include "qtml/h263/PictureCoder.h"

#include <algorithm>
#include <new>

#include "qtml/h263/BlockCoding.h"
#include "qtml/h263/Dct.h"
#include "qtml/h263/Prediction.h"
#include "qtml/h263/VlcTables.h"

namespace {

// INTRA wins when the macroblock's own activity undercuts the prediction's SAD by this
// much (TMN's rule).
constexpr int32_t kIntraMargin = 500;
// Below this SAD per quantiser step the zero vector is tried for a skip.
constexpr int32_t kSkipTrialSadPerQp = 96;

// DQUANT codes for the quantiser changes -1, -2, +1, +2.
uint32_t DquantCode(int change)
{
    // The default stands for +2 alone, because Code limits the change to two steps either way and
    // asks for a code only when it is not zero.
    switch (change) {
    case -1: return 0;
    case -2: return 1;
    case 1: return 2;
    default: return 3;
    }
}

inline uint8_t ClipSample(int value)
{
    return static_cast<uint8_t>(value < 0 ? 0 : (value > 255 ? 255 : value));
}

} // namespace

// Sizes the per-macroblock arrays. A failed allocation gives false, and neither coding method may
// be called then.
bool CPictureCoder::Open(int mbColumns, int mbRows)
{
    m_columns = mbColumns;
    m_rows = mbRows;
    const size_t count = static_cast<size_t>(mbColumns) * mbRows;
    m_modes.reset(new (std::nothrow) Mode[count]);
    m_vectors.reset(new (std::nothrow) MotionVector[count]);
    m_bits.reset(new (std::nothrow) uint32_t[count]);
    return m_modes && m_vectors && m_bits;
}

// Offsets of the macroblock's first sample in the luminance and chrominance planes. With strides
// 176 and 88, macroblock (2, 1) starts at 16 * 176 + 32 = 2848 and 8 * 88 + 16 = 720. The same
// offsets are applied to the reference and the reconstruction, so all three pictures need one
// layout.
CPictureCoder::Place CPictureCoder::PlaceOf(const CPicture& picture, int mbX, int mbY) const
{
    Place place;
    place.mbX = mbX;
    place.mbY = mbY;
    place.lumaStride = picture.PlaneWidth(kPlaneY);
    place.chromaStride = picture.PlaneWidth(kPlaneCb);
    place.luma = static_cast<size_t>(mbY) * 16 * place.lumaStride + mbX * 16;
    place.chroma = static_cast<size_t>(mbY) * 8 * place.chromaStride + mbX * 8;
    return place;
}

void CPictureCoder::QuantiseIntraMb(const CPicture& current, const Place& place, int qp, Macroblock& mb) const
{
    // Bit 32 >> b marks block b as having coefficients: four luminance blocks from the top bit
    // down, then Cb as 2 and Cr as 1. Blocks 0 and 5 give 32 + 1 = 33, which Code splits into 33
    // >> 2 = 8 and 33 & 3 = 1.
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        const uint8_t* source;
        int stride;
        if (b < 4) {
            // b >> 1 selects the upper or lower pair of luminance blocks and b & 1 the left or
            // right one.
            source = current.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * place.lumaStride + (b & 1) * 8;
            stride = place.lumaStride;
        } else {
            source = current.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
            stride = place.chromaStride;
        }
        int16_t samples[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                samples[y * 8 + x] = source[y * stride + x];
        }
        int32_t coefficients[64];
        ForwardDct(samples, coefficients);
        if (QuantiseIntra(coefficients, qp, mb.levels[b]))
            mb.cbp |= 32 >> b;
    }
}

// Same block order and cbp bits as for INTRA, but on the difference from m_prediction. Predict
// must have been called for this macroblock with the final vector.
void CPictureCoder::QuantiseInterMb(const CPicture& current, const Place& place, int qp, Macroblock& mb) const
{
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        const uint8_t* source;
        const uint8_t* predicted;
        int stride;
        int predictedStride;
        if (b < 4) {
            source = current.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * place.lumaStride + (b & 1) * 8;
            stride = place.lumaStride;
            // m_prediction holds 256 luminance samples in rows of 16, then 64 of Cb at 256 and 64
            // of Cr at 320, in rows of 8.
            predicted = m_prediction + (b >> 1) * 8 * 16 + (b & 1) * 8;
            predictedStride = 16;
        } else {
            source = current.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
            stride = place.chromaStride;
            predicted = m_prediction + (b == 4 ? 256 : 320);
            predictedStride = 8;
        }
        // Differences run from -255 to 255, so they need a signed type wider than the samples.
        int16_t residual[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                residual[y * 8 + x] = static_cast<int16_t>(source[y * stride + x] - predicted[y * predictedStride + x]);
        }
        int32_t coefficients[64];
        ForwardDct(residual, coefficients);
        if (QuantiseInter(coefficients, qp, mb.levels[b]))
            mb.cbp |= 32 >> b;
    }
}

// Tells whether the zero vector would leave no coefficients at this quantiser. It reads the
// reference directly and leaves m_prediction alone, and it stops at the first block with something
// to code. The levels are thrown away; Code quantises again once the vector is settled.
bool CPictureCoder::IsSkippable(const CPicture& current, const CPicture& reference, const Place& place, int qp) const
{
    for (int b = 0; b < 6; ++b) {
        size_t offset;
        int stride;
        int plane;
        if (b < 4) {
            plane = kPlaneY;
            offset = place.luma + (b >> 1) * 8 * place.lumaStride + (b & 1) * 8;
            stride = place.lumaStride;
        } else {
            plane = b == 4 ? kPlaneCb : kPlaneCr;
            offset = place.chroma;
            stride = place.chromaStride;
        }
        const uint8_t* source = current.Plane(plane) + offset;
        const uint8_t* predicted = reference.Plane(plane) + offset;
        int16_t residual[64];
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                residual[y * 8 + x] = static_cast<int16_t>(source[y * stride + x] - predicted[y * stride + x]);
        }
        int32_t coefficients[64];
        int16_t levels[64];
        ForwardDct(residual, coefficients);
        if (QuantiseInter(coefficients, qp, levels))
            return false;
    }
    return true;
}

void CPictureCoder::Predict(const CPicture& reference, const Place& place, MotionVector vector)
{
    PredictBlock(reference.Plane(kPlaneY), place.lumaStride, place.mbX * 16, place.mbY * 16, vector, 16, m_prediction);
    // The chrominance vector is derived exactly as in the motion search, so the prediction matches
    // what ChromaSad measured.
    MotionVector chroma = ChromaVector(vector);
    PredictBlock(reference.Plane(kPlaneCb), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 256);
    PredictBlock(reference.Plane(kPlaneCr), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 320);
}

// Rebuilds from the quantised levels and not from the source, so quantisation loss enters the
// reference as it does in the decoder. The quantiser passed must be the one in force in the
// stream.
void CPictureCoder::ReconstructIntra(const Macroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        uint8_t* target;
        int stride;
        if (b < 4) {
            target = reconstruction.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * place.lumaStride + (b & 1) * 8;
            stride = place.lumaStride;
        } else {
            target = reconstruction.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
            stride = place.chromaStride;
        }
        int16_t coefficients[64];
        int16_t samples[64];
        Dequantise(mb.levels[b], qp, true, coefficients);
        InverseDct(coefficients, samples);
        for (int y = 0; y < 8; ++y) {
            for (int x = 0; x < 8; ++x)
                target[y * stride + x] = ClipSample(samples[y * 8 + x]);
        }
    }
}

void CPictureCoder::ReconstructInter(const Macroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        uint8_t* target;
        const uint8_t* predicted;
        int stride;
        int predictedStride;
        if (b < 4) {
            target = reconstruction.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * place.lumaStride + (b & 1) * 8;
            stride = place.lumaStride;
            predicted = m_prediction + (b >> 1) * 8 * 16 + (b & 1) * 8;
            predictedStride = 16;
        } else {
            target = reconstruction.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
            stride = place.chromaStride;
            predicted = m_prediction + (b == 4 ? 256 : 320);
            predictedStride = 8;
        }
        // A block without coefficients is its prediction unchanged. Its levels are not read, so a
        // skipped macroblock comes out as a plain copy.
        if ((mb.cbp & (32 >> b)) == 0) {
            for (int y = 0; y < 8; ++y)
                std::copy(predicted + y * predictedStride, predicted + y * predictedStride + 8, target + y * stride);
            continue;
        }
        int16_t coefficients[64];
        int16_t residual[64];
        Dequantise(mb.levels[b], qp, false, coefficients);
        InverseDct(coefficients, residual);
        for (int y = 0; y < 8; ++y) {
            // Prediction plus residual can leave 0 to 255: 250 + 20 is stored as 255.
            for (int x = 0; x < 8; ++x)
                target[y * stride + x] = ClipSample(predicted[y * predictedStride + x] + residual[y * 8 + x]);
        }
    }
}

// Returns the bits of the blocks alone, which Code sums as texture bits apart from headers and
// vectors.
uint64_t CPictureCoder::WriteBlocks(CH263BitWriter& writer, const Macroblock& mb, bool intra) const
{
    const uint64_t start = writer.BitCount();
    for (int b = 0; b < 6; ++b) {
        // An INTRA block sends its DC whatever cbp says; the cbp bit covers only the coefficients
        // after it.
        if (intra)
            WriteIntraDc(writer, mb.levels[b]);
        if (mb.cbp & (32 >> b))
            WriteCoefficients(writer, mb.levels[b], intra);
    }
    return writer.BitCount() - start;
}

// Writes a picture that repeats its reference: a header, then one bit per macroblock, so 11 by 9
// macroblocks take 99 bits after the header. No reconstruction is produced, because the picture
// equals the reference that the caller already has.
uint64_t CPictureCoder::CodeRepeat(const CPictureFormat& format, uint32_t frameNumber, int qp, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    format.WriteHeader(writer, false, qp, frameNumber);
    const int count = m_columns * m_rows;
    for (int index = 0; index < count; ++index) {
        writer.Put(1, 1); // COD: not coded
        m_modes[index] = kSkipped;
        m_bits[index] = 1;
    }
    writer.AlignWithZeros();
    return writer.BitCount();
}

// For a picture that is not INTRA, the motion estimates must already exist for the same current
// and reference pictures. The reconstruction must be a separate picture from the reference, since
// later macroblocks still predict from areas that earlier ones have already rebuilt.
CPictureCoder::Result CPictureCoder::Code(const CPictureFormat& format, uint32_t frameNumber, bool intra, int qp,
                                          const CPicture& current, const CPicture& reference,
                                          CPicture& reconstruction, const CMotionEstimator& motion,
                                          const CIntraRefresh& refresh, const CRateController& rate,
                                          std::vector<uint8_t>& out)
{
    Result result;
    CH263BitWriter writer(out);
    format.WriteHeader(writer, intra, qp, frameNumber);
    // Follows the quantiser the decoder holds: the header's at first, then changed only along with
    // a DQUANT that is written.
    int currentQp = qp;
    uint64_t qpSum = 0;
    Macroblock mb;
    for (int mbY = 0; mbY < m_rows; ++mbY) {
        for (int mbX = 0; mbX < m_columns; ++mbX) {
            const int index = mbY * m_columns + mbX;
            const Place place = PlaceOf(current, mbX, mbY);
            const uint64_t mbStart = writer.BitCount();
            int wantedQp = rate.MacroblockQp(index, writer.BitCount(), currentQp);
            // DQUANT can express at most two steps, so a request for 15 from 10 becomes 12 and the
            // rest must wait for later macroblocks.
            wantedQp = std::max(currentQp - 2, std::min(currentQp + 2, wantedQp));
            // INTRA and skipped macroblocks count as zero vectors when their neighbours are
            // predicted, so only the inter path replaces this.
            m_vectors[index] = MotionVector{};

            bool codeIntra = intra;
            MotionVector vector{};
            if (!intra) {
                const MacroblockMotion& estimate = motion.At(index);
                // The search weighs vector bits; the zero vector wins where it predicts as
                // well, since it alone allows a skip.
                vector = estimate.zeroSad <= estimate.sad ? MotionVector{} : estimate.vector;
                // The smaller SAD is the one belonging to the vector just chosen.
                int32_t sad = std::min(estimate.zeroSad, estimate.sad);
                // With activity 1200, INTRA needs a SAD above 1700. A macroblock due for refresh
                // is coded INTRA whatever the figures say.
                codeIntra = refresh.IsDue(index) || estimate.activity + kIntraMargin < sad;
            }

            if (codeIntra) {
                QuantiseIntraMb(current, place, wantedQp, mb);
                // A change of quantiser rides on INTRA+Q; without AC coefficients it buys nothing.
                if (wantedQp != currentQp && mb.cbp == 0)
                    wantedQp = currentQp;
                const bool withQuant = wantedQp != currentQp;
                const int cbpc = mb.cbp & 3;
                // Macroblocks of an INTRA picture carry no COD bit and use their own table. In the
                // inter table the INTRA codes start at 12 and those with a quantiser change at 16.
                if (intra) {
                    const VlcCode& mcbpc = kMcbpcIntra[(withQuant ? 4 : 0) + cbpc];
                    writer.Put(mcbpc.code, mcbpc.length);
                } else {
                    writer.Put(0, 1); // COD: coded
                    const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 16 : 12) + cbpc];
                    writer.Put(mcbpc.code, mcbpc.length);
                }
                const VlcCode& cbpy = kCbpy[mb.cbp >> 2];
                writer.Put(cbpy.code, cbpy.length);
                if (withQuant)
                    writer.Put(DquantCode(wantedQp - currentQp), 2);
                // Must be updated before reconstruction, which has to use the quantiser the
                // decoder will have at this point.
                currentQp = wantedQp;
                result.textureBits += WriteBlocks(writer, mb, true);
                ReconstructIntra(mb, currentQp, reconstruction, place);
                m_modes[index] = kIntra;
                m_bits[index] = static_cast<uint32_t>(writer.BitCount() - mbStart);
                qpSum += currentQp;
                continue;
            }

            // The zero vector may leave nothing to code, and a skipped macroblock costs one bit.
            if (!(vector == MotionVector{}) && motion.At(index).zeroSad < kSkipTrialSadPerQp * wantedQp
                && IsSkippable(current, reference, place, wantedQp))
                vector = MotionVector{};
            // Runs after the skip trial, which may have replaced the vector.
            Predict(reference, place, vector);
            QuantiseInterMb(current, place, wantedQp, mb);
            // Both conditions are needed: a moved macroblock without coefficients still has to
            // send its vector.
            if (mb.cbp == 0 && vector == MotionVector{}) {
                writer.Put(1, 1); // COD: not coded
                ReconstructInter(mb, currentQp, reconstruction, place);
                m_modes[index] = kSkipped;
                m_bits[index] = 1;
                qpSum += currentQp;
                continue;
            }
            // Nothing is quantised here, so a change of quantiser would only cost bits.
            if (mb.cbp == 0)
                wantedQp = currentQp;
            const bool withQuant = wantedQp != currentQp;
            writer.Put(0, 1);
            const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 4 : 0) + (mb.cbp & 3)];
            writer.Put(mcbpc.code, mcbpc.length);
            // For inter macroblocks the luminance pattern is looked up complemented: pattern 8
            // uses entry 15 - 8 = 7, while INTRA uses entry 8.
            const VlcCode& cbpy = kCbpy[15 - (mb.cbp >> 2)];
            writer.Put(cbpy.code, cbpy.length);
            if (withQuant)
                writer.Put(DquantCode(wantedQp - currentQp), 2);
            currentQp = wantedQp;
            // Predicts from the vectors actually sent, not from those of the search, because the
            // decoder knows only these. The two differ where a macroblock became INTRA or had its
            // vector zeroed.
            const MotionVector predictor = PredictVector(m_vectors.get(), m_columns, mbX, mbY);
            for (int component = 0; component < 2; ++component) {
                int difference = WrapDifference(component == 0 ? vector.x - predictor.x : vector.y - predictor.y);
                int magnitude = difference < 0 ? -difference : difference;
                // The table is indexed by magnitude and the sign follows as one bit: -5 sends
                // entry 5 and then 1. Zero has no sign bit.
                writer.Put(kMvd[magnitude].code, kMvd[magnitude].length);
                if (magnitude != 0)
                    writer.Put(difference < 0 ? 1 : 0, 1);
            }
            m_vectors[index] = vector;
            result.textureBits += WriteBlocks(writer, mb, false);
            ReconstructInter(mb, currentQp, reconstruction, place);
            m_modes[index] = kInter;
            m_bits[index] = static_cast<uint32_t>(writer.BitCount() - mbStart);
            qpSum += currentQp;
        }
    }
    writer.AlignWithZeros();
    // Taken after alignment, so the padding counts towards the picture's size.
    result.bits = writer.BitCount();
    // Skipped macroblocks enter the mean with the quantiser left in force, so the divisor is the
    // full macroblock count.
    result.meanQp = static_cast<double>(qpSum) / (static_cast<double>(m_columns) * m_rows);
    return result;
}
