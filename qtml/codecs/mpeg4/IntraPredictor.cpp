/*
 * Predicts the DC and AC levels of an INTRA block from blocks stored earlier to its left and
 * above. Open sizes one grid of edges per plane but leaves them unset, so StartVop must run before
 * the first Predict. StartPacket then moves the limit that lookups may not cross. Store has to
 * follow Predict block by block, since blocks 1 to 3 of a macroblock look at its earlier ones.
 */
#include "qtml/codecs/mpeg4/IntraPredictor.h"

#include <cstdlib>
#include <new>

namespace {

constexpr int kUnavailableDc = 1024;

// Grid position of block b of macroblock (mbX, mbY).
void GridPosition(int mbX, int mbY, int b, int& x, int& y)
{
    if (b < 4) {
        x = 2 * mbX + (b & 1);
        y = 2 * mbY + (b >> 1);
    } else {
        x = mbX;
        y = mbY;
    }
}

} // namespace

int LumaDcScaler(int qp)
{
    // The step grows with qp across the pieces: qp 4 gives 8, qp 8 gives 16, qp 9 gives 17 and qp
    // 25 gives 34.
    return qp <= 4 ? 8 : (qp <= 8 ? 2 * qp : (qp <= 24 ? qp + 8 : 2 * qp - 16));
}

int ChromaDcScaler(int qp)
{
    return qp <= 4 ? 8 : (qp <= 24 ? (qp + 13) / 2 : qp - 6);
}

int DivideRounded(int value, int divisor)
{
    return value >= 0 ? (value + divisor / 2) / divisor : -((-value + divisor / 2) / divisor);
}

bool CIntraPredictor::Open(int mbColumns, int mbRows)
{
    m_columns = mbColumns;
    m_rows = mbRows;
    const size_t macroblocks = static_cast<size_t>(mbColumns) * mbRows;
    m_luma.reset(new (std::nothrow) Edge[4 * macroblocks]);
    m_cb.reset(new (std::nothrow) Edge[macroblocks]);
    m_cr.reset(new (std::nothrow) Edge[macroblocks]);
    return m_luma && m_cb && m_cr;
}

void CIntraPredictor::StartVop()
{
    const size_t macroblocks = static_cast<size_t>(m_columns) * m_rows;
    for (size_t i = 0; i < 4 * macroblocks; ++i)
        m_luma[i].intra = false;
    for (size_t i = 0; i < macroblocks; ++i) {
        m_cb[i].intra = false;
        m_cr[i].intra = false;
    }
    m_packetStart = 0;
}

void CIntraPredictor::StartPacket(int firstMacroblock)
{
    m_packetStart = firstMacroblock;
}

const CIntraPredictor::Edge* CIntraPredictor::At(int b, int x, int y) const
{
    if (x < 0 || y < 0 || x >= GridWidth(b) || y >= GridHeight(b))
        return nullptr;
    const int macroblock = b < 4 ? (y >> 1) * m_columns + (x >> 1) : y * m_columns + x;
    // Raster order lets one comparison tell whether the neighbour lies in an earlier packet.
    if (macroblock < m_packetStart)
        return nullptr;
    const Edge* edge = Grid(b) + static_cast<size_t>(y) * GridWidth(b) + x;
    // A block not stored since StartVop, such as one of an INTER macroblock, still has its flag
    // off.
    return edge->intra ? edge : nullptr;
}

CIntraPredictor::Prediction CIntraPredictor::Predict(int mbX, int mbY, int b, int dcScaler, int qp) const
{
    int x, y;
    GridPosition(mbX, mbY, b, x, y);
    const Edge* left = At(b, x - 1, y);
    const Edge* aboveLeft = At(b, x - 1, y - 1);
    const Edge* above = At(b, x, y - 1);
    const int a = left != nullptr ? left->dc : kUnavailableDc;
    const int corner = aboveLeft != nullptr ? aboveLeft->dc : kUnavailableDc;
    const int c = above != nullptr ? above->dc : kUnavailableDc;
    Prediction prediction;
    // With left 1000, corner 1010 and above 1200, 10 < 190 picks the block above, and a step of 8
    // makes that level 150. A tie goes to the left.
    prediction.fromAbove = std::abs(a - corner) < std::abs(corner - c);
    prediction.dc = DivideRounded(prediction.fromAbove ? c : a, dcScaler);
    const Edge* source = prediction.fromAbove ? above : left;
    for (int i = 0; i < 7; ++i) {
        int level = 0;
        if (source != nullptr) {
            const int neighbour = prediction.fromAbove ? source->row[i] : source->column[i];
            // Level 3 at the neighbour's qp 10 stands for 30, which at qp 8 becomes level 4.
            level = DivideRounded(neighbour * source->qp, qp);
        }
        prediction.ac[i] = static_cast<int16_t>(level);
    }
    return prediction;
}

void CIntraPredictor::Store(int mbX, int mbY, int b, const int16_t raster[64], int dcScaler, int qp)
{
    int x, y;
    GridPosition(mbX, mbY, b, x, y);
    Edge& edge = Grid(b)[static_cast<size_t>(y) * GridWidth(b) + x];
    // Kept as a coefficient, not a level, so that a block with another DC step can divide it by
    // its own.
    edge.dc = static_cast<int16_t>(raster[0] * dcScaler);
    for (int i = 0; i < 7; ++i) {
        edge.row[i] = raster[1 + i];
        edge.column[i] = raster[8 * (1 + i)];
    }
    edge.qp = static_cast<uint8_t>(qp);
    edge.intra = true;
}
