// DC and AC prediction of INTRA blocks. Each block's DC is predicted from the block to
// its left or the one above, whichever side the gradient through the block above-left
// says changes less; with AC prediction the first column (from the left) or row (from
// above) of its levels is predicted too, scaled between the blocks' quantisers. Blocks
// outside the VOP, not INTRA in it or in an earlier video packet predict nothing: a DC
// of 1024, no AC.
#pragma once

#include <cstdint>
#include <memory>

// The DC quantiser step of luminance and of chrominance blocks at a quantiser.
int LumaDcScaler(int qp);
int ChromaDcScaler(int qp);
// Integer division rounded to the nearest, halves away from zero.
int DivideRounded(int value, int divisor);

class CIntraPredictor {
public:
    struct Prediction {
        bool fromAbove;
        int dc;        // the DC level predicted at the block's DC step
        int16_t ac[7]; // levels predicted for the first row (from above) or column, at the block's qp
    };

    bool Open(int mbColumns, int mbRows);
    // At the start of each VOP: no block is INTRA yet.
    void StartVop();
    // A video packet starts at macroblock firstMacroblock (raster order): those before it
    // are out of reach.
    void StartPacket(int firstMacroblock);
    // Block b of a macroblock: 0..3 luminance in raster order, 4 Cb, 5 Cr.
    Prediction Predict(int mbX, int mbY, int b, int dcScaler, int qp) const;
    // An INTRA block as a decoder holds it: its levels in raster order (DC level first),
    // the DC step and the quantiser.
    void Store(int mbX, int mbY, int b, const int16_t raster[64], int dcScaler, int qp);

private:
    struct Edge {
        int16_t dc;        // reconstructed DC coefficient
        int16_t row[7];    // levels of the first row after the DC
        int16_t column[7]; // and of the first column
        uint8_t qp;
        bool intra;
    };
    // The block at (x, y) of the plane's grid of blocks, null outside.
    const Edge* At(int b, int x, int y) const;
    Edge* Grid(int b) const { return b < 4 ? m_luma.get() : (b == 4 ? m_cb.get() : m_cr.get()); }
    int GridWidth(int b) const { return b < 4 ? 2 * m_columns : m_columns; }
    int GridHeight(int b) const { return b < 4 ? 2 * m_rows : m_rows; }

    std::unique_ptr<Edge[]> m_luma;
    std::unique_ptr<Edge[]> m_cb;
    std::unique_ptr<Edge[]> m_cr;
    int m_columns = 0;
    int m_rows = 0;
    int m_packetStart = 0;
};
