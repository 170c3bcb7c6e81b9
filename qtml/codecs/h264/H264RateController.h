// Keeps an H.264 stream to its bit rate by choosing each picture's quantiser, one for the
// whole picture (the library's own control varies it along the picture and cannot reach
// low rates: it holds IDR pictures at 40 and finer). A picture's bits times its step
// size is taken as its complexity, for key frames and predicted pictures apart; the
// quantiser spreads the bits left over the next second (what was spent over the
// budget comes off them) across the pictures by those complexities, key frames three
// quantisers finer. A predicted picture moves at most three steps from the last.
//
// When even the coarsest quantiser runs over by 0.8 of a second's bits, predicted
// pictures show the last one again (coded from the same frame they cost next to
// nothing) until the stream is back within it.
//
// Doubles without the maths library: the same choices on every machine.
#pragma once

#include <cstdint>

struct H264PicturePlan {
    int quantiser;
    bool repeatLast;  // code the last picture's frame again
};

class CH264RateController {
public:
    static constexpr int kCoarsestQuantiser = 51;

    // keyFrameInterval 0: the first picture only. finestQuantiser: the finest any
    // picture takes.
    void Open(uint32_t bitsPerSecond, double frameRate, int keyFrameInterval, int finestQuantiser, int macroblocks);
    H264PicturePlan Plan(bool keyFrame);
    // The picture planned last is coded at another quantiser, or as a key frame, after all.
    void Replan(int quantiser, bool keyFrame);
    // What the planned picture took.
    void Coded(uint64_t bits);
    // Pictures planned as repeats so far.
    uint32_t Repeats() const { return m_repeats; }

    // The step size of a quantiser, in 16ths.
    static uint32_t StepSixteenths(int quantiser);

private:
    // The quantiser whose step is nearest to step (16ths), in ratio.
    static int QuantiserForStep(double step);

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
};
