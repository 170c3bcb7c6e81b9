// Chooses quantisers. Without a data rate every picture uses the fixed quantiser.
// With one, each P picture gets a share of the rate and a quantiser from a model,
// texture bits = k * complexity / qp, k learnt per picture type; INTRA pictures take a
// somewhat finer quantiser than the P pictures around them, and the P shares leave
// room for what they cost, so that over a key-frame interval the shares add up to the
// rate. What was spent beyond the plan is taken back over about a second. Under a
// level's peak a picture plans no more than its share of what each second it falls in
// has left, so the quantiser rises before a second is full. Inside a
// picture the quantiser moves a step only when the bits stray far from the plan, which
// expects them where the last picture of the type spent its bits.
#pragma once

#include <cstdint>
#include <memory>

class CRateController {
public:
    static constexpr int kMinQp = 2;
    static constexpr int kMaxQp = 31;

    // bitRate 0 means a fixed quantiser.
    bool Open(uint32_t bitRate, double frameRate, int keyFrameInterval, int macroblocks, int fixedQp);
    bool IsFixed() const { return m_bitRate == 0; }

    // Before coding a picture: complexity per macroblock (luminance activity for INTRA
    // pictures, the chosen prediction's SAD for P pictures), and the most bits a level's
    // peak leaves the picture, which the plan keeps under. Answers the picture qp.
    int StartPicture(bool intra, const int32_t* complexity, double peakShare);
    // What an INTRA picture is expected to cost against a P picture at their quantisers.
    double IntraWeight() const { return ShareOfIntra(); }
    // The qp wanted for macroblock mb, given the bits the picture has used so far.
    int MacroblockQp(int mb, uint64_t bitsSoFar, int currentQp) const;
    // The picture is coded again at qp, since it came out too large.
    void RaisePictureQp(int qp) { m_pictureQp = qp; }
    // Whether the next P picture should rather repeat the last one, every macroblock
    // skipped: the bits run more than half a second ahead of the plan, so even the
    // coarsest quantiser cannot hold the rate.
    bool ShouldRepeatPicture() const;
    void PictureRepeated(uint64_t bits);
    // After the picture is final.
    void EndPicture(bool intra, uint64_t bits, uint64_t textureBits, double meanQp, const uint32_t* macroblockBits);

private:
    struct Model {
        double k;           // texture bits * qp / complexity
        double otherBits;   // headers, modes and vectors
        double complexity;  // of the last picture of this type
        int qp;
        bool learnt;
    };
    static int IntraQp(int interQp);
    double ShareOfIntra() const;
    double Budget(bool intra) const;
    // What P pictures have spent beyond what the plan expects at this point.
    double Excess() const;

    uint32_t m_bitRate = 0;
    double m_frameRate = 0.0;
    double m_bitsPerFrame = 0.0;
    int m_interval = 0;       // frames between INTRA pictures, as planned
    int m_fixedQp = 0;
    int m_macroblocks = 0;
    Model m_models[2] = {};   // [0] P, [1] INTRA
    double m_intraRatio = 4.0;  // INTRA bits / P bits at one qp, fixed per interval
    int m_sinceIntra = 0;
    double m_overspent = 0.0; // bits spent minus frames * bits per frame
    // The picture being coded.
    std::unique_ptr<double[]> m_plan; // planned bits after each macroblock
    std::unique_ptr<uint32_t[]> m_lastBits[2]; // per macroblock, last picture of each type
    double m_target = 0.0;
    double m_complexity = 0.0;
    int m_pictureQp = 0;
};
