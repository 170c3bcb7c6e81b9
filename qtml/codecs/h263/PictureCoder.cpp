#include "qtml/codecs/h263/PictureCoder.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "qtml/codecs/h263/BlockCoding.h"
#include "qtml/codecs/h263/BlockSad.h"
#include "qtml/codecs/h263/Prediction.h"
#include "qtml/codecs/h263/VlcTables.h"

namespace {

// Below this SAD per quantiser step the zero vector is tried for a skip.
constexpr int32_t kSkipTrialSadPerQp = 96;

// DQUANT codes for the quantiser changes -1, -2, +1, +2.
uint32_t DquantCode(int change)
{
    switch (change) {
    case -1: return 0;
    case -2: return 1;
    case 1: return 2;
    default: return 3;
    }
}

} // namespace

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

uint8_t* CPictureCoder::BlockOf(const CPicture& picture, const Place& place, int b, int& stride)
{
    if (b < 4) {
        stride = place.lumaStride;
        return picture.Plane(kPlaneY) + place.luma + (b >> 1) * 8 * stride + (b & 1) * 8;
    }
    stride = place.chromaStride;
    return picture.Plane(b == 4 ? kPlaneCb : kPlaneCr) + place.chroma;
}

const uint8_t* CPictureCoder::PredictionOf(int b, int& stride) const
{
    if (b < 4) {
        stride = 16;
        return m_prediction + (b >> 1) * 8 * 16 + (b & 1) * 8;
    }
    stride = 8;
    return m_prediction + (b == 4 ? 256 : 320);
}

void CPictureCoder::QuantiseIntraMb(const CPicture& current, const Place& place, int qp, Macroblock& mb) const
{
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        if (QuantiseIntraBlock(source, stride, qp, mb.levels[b]))
            mb.cbp |= 32 >> b;
    }
}

void CPictureCoder::QuantiseInterMb(const CPicture& current, const Place& place, int qp, Macroblock& mb) const
{
    mb.cbp = 0;
    for (int b = 0; b < 6; ++b) {
        int stride;
        int predictedStride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        const uint8_t* predicted = PredictionOf(b, predictedStride);
        if (Sad8(source, stride, predicted, predictedStride) <= InterZeroSad(qp)) {
            std::fill(mb.levels[b], mb.levels[b] + 64, int16_t{0});
            continue;
        }
        if (QuantiseInterBlock(source, stride, predicted, predictedStride, qp, mb.levels[b]))
            mb.cbp |= 32 >> b;
    }
}

bool CPictureCoder::IsSkippable(const CPicture& current, const CPicture& reference, const Place& place, int qp) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(current, place, b, stride);
        const uint8_t* predicted = BlockOf(reference, place, b, stride);
        if (Sad8(source, stride, predicted, stride) <= InterZeroSad(qp))
            continue;
        int16_t levels[64];
        if (QuantiseInterBlock(source, stride, predicted, stride, qp, levels))
            return false;
    }
    return true;
}

void CPictureCoder::Predict(const CPicture& reference, const Place& place, MotionVector vector)
{
    PredictBlock(reference.Plane(kPlaneY), place.lumaStride, place.mbX * 16, place.mbY * 16, vector, 16, m_prediction);
    MotionVector chroma = ChromaVector(vector);
    PredictBlock(reference.Plane(kPlaneCb), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 256);
    PredictBlock(reference.Plane(kPlaneCr), place.chromaStride, place.mbX * 8, place.mbY * 8, chroma, 8,
                 m_prediction + 320);
}

void CPictureCoder::ReconstructIntra(const Macroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        uint8_t* target = BlockOf(reconstruction, place, b, stride);
        ReconstructBlock(mb.levels[b], qp, true, nullptr, 0, target, stride);
    }
}

void CPictureCoder::ReconstructInter(const Macroblock& mb, int qp, CPicture& reconstruction, const Place& place) const
{
    for (int b = 0; b < 6; ++b) {
        int stride;
        int predictedStride;
        uint8_t* target = BlockOf(reconstruction, place, b, stride);
        const uint8_t* predicted = PredictionOf(b, predictedStride);
        if ((mb.cbp & (32 >> b)) == 0) {
            for (int y = 0; y < 8; ++y)
                std::memcpy(target + y * stride, predicted + y * predictedStride, 8);
            continue;
        }
        ReconstructBlock(mb.levels[b], qp, false, predicted, predictedStride, target, stride);
    }
}

uint64_t CPictureCoder::WriteBlocks(CH263BitWriter& writer, const Macroblock& mb, bool intra) const
{
    const uint64_t start = writer.BitCount();
    for (int b = 0; b < 6; ++b) {
        if (intra)
            WriteIntraDc(writer, mb.levels[b]);
        if (mb.cbp & (32 >> b))
            WriteCoefficients(writer, mb.levels[b], intra);
    }
    return writer.BitCount() - start;
}

void CPictureCoder::WriteQuantiserChange(Job& job, int wantedQp)
{
    if (wantedQp != job.qp)
        job.writer->Put(DquantCode(wantedQp - job.qp), 2);
    job.qp = wantedQp;
}

void CPictureCoder::Finish(Job& job, const Place& place, Mode mode, uint64_t start)
{
    const int index = place.mbY * m_columns + place.mbX;
    m_modes[index] = mode;
    m_bits[index] = static_cast<uint32_t>(job.writer->BitCount() - start);
    job.qpSum += job.qp;
}

void CPictureCoder::CodeIntra(Job& job, const Place& place, int wantedQp)
{
    Macroblock& mb = m_macroblock;
    QuantiseIntraMb(*job.current, place, wantedQp, mb);
    // A change of quantiser rides on INTRA+Q; without AC coefficients it buys nothing.
    if (mb.cbp == 0)
        wantedQp = job.qp;
    const bool withQuant = wantedQp != job.qp;
    const int cbpc = mb.cbp & 3;
    CH263BitWriter& writer = *job.writer;
    if (job.intraPicture) {
        const VlcCode& mcbpc = kMcbpcIntra[(withQuant ? 4 : 0) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    } else {
        writer.Put(0, 1); // COD: coded
        const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 16 : 12) + cbpc];
        writer.Put(mcbpc.code, mcbpc.length);
    }
    const VlcCode& cbpy = kCbpy[mb.cbp >> 2];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    job.result.textureBits += WriteBlocks(writer, mb, true);
    ReconstructIntra(mb, job.qp, *job.reconstruction, place);
}

CPictureCoder::Mode CPictureCoder::CodeInter(Job& job, const Place& place, MotionVector vector, int wantedQp)
{
    Macroblock& mb = m_macroblock;
    Predict(*job.reference, place, vector);
    QuantiseInterMb(*job.current, place, wantedQp, mb);
    if (mb.cbp == 0 && vector == MotionVector{}) {
        CodeSkipped(job, place);
        return kSkipped;
    }
    // Without coefficients the quantiser is not needed and stays.
    if (mb.cbp == 0)
        wantedQp = job.qp;
    const bool withQuant = wantedQp != job.qp;
    CH263BitWriter& writer = *job.writer;
    writer.Put(0, 1); // COD: coded
    const VlcCode& mcbpc = kMcbpcInter[(withQuant ? 4 : 0) + (mb.cbp & 3)];
    writer.Put(mcbpc.code, mcbpc.length);
    const VlcCode& cbpy = kCbpy[15 - (mb.cbp >> 2)];
    writer.Put(cbpy.code, cbpy.length);
    WriteQuantiserChange(job, wantedQp);
    const MotionVector predictor = PredictVector(m_vectors.get(), m_columns, place.mbX, place.mbY);
    for (int component = 0; component < 2; ++component) {
        int difference = WrapDifference(component == 0 ? vector.x - predictor.x : vector.y - predictor.y);
        int magnitude = difference < 0 ? -difference : difference;
        writer.Put(kMvd[magnitude].code, kMvd[magnitude].length);
        if (magnitude != 0)
            writer.Put(difference < 0 ? 1 : 0, 1);
    }
    m_vectors[place.mbY * m_columns + place.mbX] = vector;
    job.result.textureBits += WriteBlocks(writer, mb, false);
    ReconstructInter(mb, job.qp, *job.reconstruction, place);
    return kInter;
}

void CPictureCoder::CodeSkipped(Job& job, const Place& place)
{
    job.writer->Put(1, 1); // COD: not coded
    for (int b = 0; b < 6; ++b) {
        int stride;
        const uint8_t* source = BlockOf(*job.reference, place, b, stride);
        uint8_t* target = BlockOf(*job.reconstruction, place, b, stride);
        for (int y = 0; y < 8; ++y)
            std::memcpy(target + y * stride, source + y * stride, 8);
    }
}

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

CPictureCoder::Result CPictureCoder::Code(const CPictureFormat& format, uint32_t frameNumber, bool intra, int qp,
                                          const CPicture& current, const CPicture& reference,
                                          CPicture& reconstruction, const CMotionEstimator& motion,
                                          const CIntraRefresh& refresh, const CRateController& rate,
                                          uint64_t bitLimit, std::vector<uint8_t>& out)
{
    CH263BitWriter writer(out);
    Job job{&current, &reference, &reconstruction, &writer, intra, qp, 0, Result()};
    format.WriteHeader(writer, intra, qp, frameNumber);
    for (int mbY = 0; mbY < m_rows && writer.BitCount() <= bitLimit; ++mbY) {
        for (int mbX = 0; mbX < m_columns && writer.BitCount() <= bitLimit; ++mbX) {
            const int index = mbY * m_columns + mbX;
            const Place place = PlaceOf(current, mbX, mbY);
            const uint64_t start = writer.BitCount();
            // DQUANT moves the quantiser by at most two steps.
            int wantedQp = rate.MacroblockQp(index, start, job.qp);
            wantedQp = std::max(job.qp - 2, std::min(job.qp + 2, wantedQp));
            m_vectors[index] = MotionVector{};
            if (intra) {
                CodeIntra(job, place, wantedQp);
                Finish(job, place, kIntra, start);
                continue;
            }
            const MacroblockMotion& estimate = motion.At(index);
            // The search weighs vector bits; the zero vector wins where it predicts as
            // well, since it alone allows a skip.
            MotionVector vector = estimate.zeroSad <= estimate.sad ? MotionVector{} : estimate.vector;
            if (refresh.IsDue(index) || PrefersIntra(estimate)) {
                CodeIntra(job, place, wantedQp);
                Finish(job, place, kIntra, start);
                continue;
            }
            // The zero vector may leave nothing to code, and a skipped macroblock costs one bit.
            const bool tryZero = !(vector == MotionVector{}) && estimate.zeroSad < kSkipTrialSadPerQp * wantedQp;
            if (tryZero && IsSkippable(current, reference, place, wantedQp)) {
                CodeSkipped(job, place);
                Finish(job, place, kSkipped, start);
                continue;
            }
            Finish(job, place, CodeInter(job, place, vector, wantedQp), start);
        }
    }
    writer.AlignWithZeros();
    job.result.bits = writer.BitCount();
    job.result.meanQp = static_cast<double>(job.qpSum) / (static_cast<double>(m_columns) * m_rows);
    return job.result;
}
