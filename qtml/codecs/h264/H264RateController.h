// Keeps an H.264 stream to its bit rate by choosing each picture's quantiser, one for the
// whole picture (the library's own control varies it along the picture and cannot reach
// low rates: it holds IDR pictures at 40 and finer). A picture's bits times its step
// size is taken as its complexity, for key frames and predicted pictures apart; the
// quantiser spreads the bits left over the next second (what was spent over the
// budget comes off them) across the pictures by those complexities, key frames three
// quantisers finer. A predicted picture moves at most three steps from the last. Past
// 42 only 45 and 48 are used: the others cost the library more bits, not fewer.
//
// Where even quantiser 48 would run over by a twentieth of the bits budgeted so far (at
// most 0.8 of a second's bits), predicted pictures show the last one again, for a few
// bytes each, until the stream is back within it; a key frame's excess counts as paid
// back across its interval, and a key frame among such pictures goes coarser instead. The first key frame, coded before anything is known of the
// pictures, is coded again when it took far too many.
//
// Doubles without the maths library: the same choices on every machine.
#pragma once

#include <cstdint>

struct H264PicturePlan {
    int quantiser;
    bool repeatLast;  // show the last picture again
};

class CH264RateController {
public:
    static constexpr int kCoarsestQuantiser = 51;

    // keyFrameInterval 0: the first picture only. finestQuantiser: the finest any
    // picture takes.
    void Open(uint32_t bitsPerSecond, double frameRate, int keyFrameInterval, int finestQuantiser, int macroblocks);
    H264PicturePlan Plan(bool keyFrame);
    // The first picture, a key frame, took `bits`: true, with the quantiser to code it
    // again at, where that asks for a coarser one by more than two steps. The
    // picture's Coded follows either way.
    bool RecodeFirst(uint64_t bits, int& quantiser);
    // The picture planned last is coded at another quantiser, or as a key frame, after all.
    void Replan(int quantiser, bool keyFrame);
    // What the planned picture took.
    void Coded(uint64_t bits);
    // Pictures coded as repeats so far.
    uint32_t Repeats() const { return m_repeats; }

    // The step size of a quantiser, in 16ths.
    static uint32_t StepSixteenths(int quantiser);

private:
    // The quantiser whose step is nearest to step (16ths), in ratio.
    static int QuantiserForStep(double step);
    // The nearest quantiser that gives fewer bits than every finer one.
    static int Useful(int quantiser);

    double m_pictureBits = 0.0;
    double m_windowPictures = 1.0;
    int m_keyFrameInterval = 0;
    int m_finest = 0;
    double m_keyComplexity = 0.0;
    double m_predictedComplexity = 0.0;
    bool m_predictedSeen = false;
    int m_lastPredicted = -1;
    double m_spentBits = 0.0;
    uint64_t m_pictures = 0;
    H264PicturePlan m_plan = {0, false};
    bool m_planKey = false;
    uint32_t m_repeats = 0;
    double m_keyExcess = 0.0;  // bits the last key frame took over a picture's share
    uint64_t m_sinceKey = 0;   // pictures coded from the last key frame on, itself included
};
