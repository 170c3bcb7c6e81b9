// Codes one VOP of a simple-profile stream: the VOP header, then every macroblock in
// raster order, in video packets of at most the packet limit where a macroblock alone
// does not pass it; a packet predicts nothing from those before it. Mode decisions are those of the H.263 coder (INTRA
// when refresh is due or activity undercuts the prediction, skipped when the zero
// vector leaves nothing to send), with MPEG-4's own INTRA coding: DC levels by the DC
// step of their quantiser, predicted from a neighbour, and AC prediction for a
// macroblock where it saves levels; vectors predicted by the median of three valid
// neighbours. The reconstruction is what a decoder forms.
//
// Coding changes nothing but the output and the reconstruction, so a VOP may be coded
// again at a coarser quantiser when it came out too large.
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
#include "qtml/codecs/h263/RateController.h"
#include "qtml/codecs/mpeg4/IntraPredictor.h"
#include "qtml/codecs/mpeg4/VideoObjectLayer.h"

// The vector a macroblock's is coded against: the median of the left, above and
// above-right neighbours', where one outside the VOP or before the video packet's first
// macroblock packetStart counts as zero, two such leave the third, and three the zero
// vector. INTRA and skipped neighbours hold zero.
MotionVector PredictMpeg4Vector(const MotionVector* vectors, int columns, int mbX, int mbY, int packetStart);

class CVopCoder {
public:
    struct Result {
        uint64_t bits = 0;
        uint64_t textureBits = 0;
        double meanQp = 0.0;
        uint64_t largestPacketBits = 0;
    };
    using Mode = CCodedMacroblocks::Mode;

    // packetBits: the most bits a video packet should hold.
    bool Open(int mbColumns, int mbRows, uint32_t packetBits);
    // Appends the VOP to out. motion and refresh are used by P-VOPs only. Coding stops
    // once more than bitLimit bits are written; the result then has more bits than that.
    Result Code(const CVideoObjectLayer& layer, uint32_t frameNumber, bool intra, int qp, const CPicture& current,
                const CPicture& reference, CPicture& reconstruction, const CMotionEstimator& motion,
                const CIntraRefresh& refresh, const CRateController& rate, uint64_t bitLimit,
                std::vector<uint8_t>& out);
    // A P-VOP that repeats the reference: every macroblock skipped, in one packet (a bit
    // a macroblock stays within every level's limit). Answers its bits.
    uint64_t CodeRepeat(const CVideoObjectLayer& layer, uint32_t frameNumber, int qp, std::vector<uint8_t>& out);
    // The macroblocks of the last picture coded.
    const CCodedMacroblocks& Macroblocks() const { return m_macroblocks; }

private:
    using Place = MacroblockPlace;
    struct Job {
        const CPicture* current;
        const CPicture* reference;
        CPicture* reconstruction;
        CH263BitWriter* writer;
        bool intraPicture;
        int qp;
        uint64_t qpSum;
        Result result;
    };
    // An INTRA macroblock's blocks: levels in raster order as a decoder rebuilds them,
    // and the levels sent, in the order of the scan that carries them.
    struct IntraMacroblock {
        int16_t raster[6][64];
        int16_t sent[6][64];
        int dcDifference[6];
        int cbp = 0;
        bool acPrediction = false;
    };

    void CodeMacroblock(Job& job, int index, const CMotionEstimator& motion, const CIntraRefresh& refresh,
                        const CRateController& rate);
    // Closes the packet so far and opens the next at macroblock index.
    void StartPacket(const CVideoObjectLayer& layer, Job& job, int index, uint64_t& packetFirstBit);
    void CodeIntra(Job& job, const Place& place, int wantedQp);
    Mode CodeInter(Job& job, const Place& place, MotionVector vector, int wantedQp);
    void CodeSkipped(Job& job, const Place& place);
    void Finish(Job& job, const Place& place, Mode mode, uint64_t start);

    // Also keeps the blocks for the prediction of those that follow.
    void QuantiseIntraMb(const CPicture& current, const Place& place, int qp, IntraMacroblock& mb);
    void ReconstructIntra(const IntraMacroblock& mb, int qp, CPicture& reconstruction, const Place& place) const;
    void WriteQuantiserChange(Job& job, int wantedQp);

    CCodedMacroblocks m_macroblocks;
    int m_columns = 0;
    int m_rows = 0;
    uint32_t m_packetBits = 0;
    int m_packetStart = 0; // the current video packet's first macroblock
    CIntraPredictor m_intra;
    IntraMacroblock m_intraMb;
    CInterMacroblock m_interMb;
};
