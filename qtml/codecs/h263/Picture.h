// One 4:2:0 picture at the coded size: the display size rounded up to whole
// macroblocks. The rows and columns beyond the display size carry the edge samples
// repeated, so that the coder never sees undefined samples there.
#pragma once

#include <cstdint>
#include <memory>

enum : int {
    kPlaneY = 0,
    kPlaneCb = 1,
    kPlaneCr = 2,
};

class CPicture {
public:
    // False when the memory could not be had; the picture is then empty.
    bool Allocate(int width, int height);

    int Width() const { return m_width; }
    int Height() const { return m_height; }
    int MbColumns() const { return m_mbColumns; }
    int MbRows() const { return m_mbRows; }
    // Coded width and height of a plane; the stride equals the coded width.
    int PlaneWidth(int plane) const { return plane == kPlaneY ? m_mbColumns * 16 : m_mbColumns * 8; }
    int PlaneHeight(int plane) const { return plane == kPlaneY ? m_mbRows * 16 : m_mbRows * 8; }
    uint8_t* Plane(int plane) const { return m_planes[plane]; }

    // Repeats the last displayed column and row of every plane into the coded area.
    void PadEdges();

private:
    std::unique_ptr<uint8_t[]> m_storage;
    uint8_t* m_planes[3] = {};
    int m_width = 0;
    int m_height = 0;
    int m_mbColumns = 0;
    int m_mbRows = 0;
};
