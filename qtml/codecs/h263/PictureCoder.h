// Codes one picture: the header, then every macroblock in raster order with no GOB
// headers (so vector prediction runs across GOB boundaries). INTRA pictures code every
// macroblock INTRA. In P pictures a macroblock is INTRA when refresh is due or when
// its activity is well below the prediction's SAD; otherwise INTER with the
// estimated vector, or skipped when the zero vector leaves nothing to send. The
// reconstruction is what a decoder forms, the reference of the next picture.
//
// Coding changes nothing but the output and the reconstruction, so a picture may be
// coded again at a coarser quantiser when it came out too large.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qtml/codecs/h263/CodedMacroblocks.h"
#include "qtml/codecs/h263/H263BitWriter.h"
#include "qtml/codecs/h263/InterMacroblock.h"
#include "qtml/codecs/h263/IntraRefresh.h"
#include "qtml/codecs/h263/MacroblockPlace.h"
#include "qtml/codecs/h263/MotionEstimator.h"
#include "qtml/codecs/h263/Picture.h"
#include "qtml/codecs/h263/PictureFormat.h"
#include "qtml/codecs/h263/RateController.h"

class CPictureCoder {
public:
    struct Result {
        uint64_t bits = 0;
        uint64_t textureBits = 0;
        double meanQp = 0.0;
    };
    using Mode = CCodedMacroblocks::Mode;

    bool Open(int mbColumns, int mbRows);
    // Appends the picture to out. motion and refresh are used by P pictures only.
    // Coding stops once more than bitLimit bits are written: a picture that will be
    // coded again need not be finished. Its result then has more bits than the limit.
    Result Code(const CPictureFormat& format, uint32_t frameNumber, bool intra, int qp, const CPicture& current,
                const CPicture& reference, CPicture& reconstruction, const CMotionEstimator& motion,
                const CIntraRefresh& refresh, const CRateController& rate, uint64_t bitLimit,
                std::vector<uint8_t>& out);
    // A P picture that repeats the reference: every macroblock skipped. Answers its bits.
    uint64_t CodeRepeat(const CPictureFormat& format, uint32_t frameNumber, int qp, std::vector<uint8_t>& out);
    // The macroblocks of the last picture coded.
    const CCodedMacroblocks& Macroblocks() const { return m_macroblocks; }

private:
    struct IntraMacroblock {
        int16_t levels[6][64];
        int cbp = 0; // six bits, Y1 highest, Cr lowest
    };
    using Place = MacroblockPlace;
    // The picture being coded.
    struct Job {
        const CPicture* current;
        const CPicture* reference;
        CPicture* reconstruction;
        CH263BitWriter* writer;
        bool intraPicture;
        int qp; // in effect at the macroblock being coded
        uint64_t qpSum;
        Result result;
    };

    void CodeIntra(Job& job, const Place& place, int wantedQp);
    // INTER, or skipped when the zero vector leaves no coefficients.
    Mode CodeInter(Job& job, const Place& place, MotionVector vector, int wantedQp);
    void CodeSkipped(Job& job, const Place& place);
    void Finish(Job& job, const Place& place, Mode mode, uint64_t start);

    void QuantiseIntraMb(const CPicture& current, const Place& place, int qp, IntraMacroblock& mb) const;
    void ReconstructIntra(const IntraMacroblock& mb, int qp, CPicture& reconstruction, const Place& place) const;
    uint64_t WriteBlocks(CH263BitWriter& writer, const int16_t (&levels)[6][64], int cbp, bool intra) const;
    void WriteQuantiserChange(Job& job, int wantedQp);

    CCodedMacroblocks m_macroblocks;
    int m_columns = 0;
    int m_rows = 0;
    IntraMacroblock m_intraMb;
    CInterMacroblock m_interMb;
};
