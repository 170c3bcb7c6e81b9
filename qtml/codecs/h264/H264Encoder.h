// H.264 constrained baseline pictures from the openh264 encoder: 4:2:0 pictures in, one
// access unit per picture out, its NAL units each behind a 4-byte big-endian length (no
// start codes), as an 'avc1' sample holds them. The sequence and picture parameter sets
// go to the sample entry instead: the encoder makes them once, at Open, and every IDR
// picture repeats them unchanged, so they are left out of the samples.
//
// One slice and no threads of the library's own: the stream is the same on every
// machine and every run, and the caller may move the encoder between threads. With a
// data rate, CH264RateController sets each picture's quantiser; a picture over the
// budget shows the last again, as a slice of our own that skips every macroblock
// (CH264PictureNumbering), which the library never sees.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qtml/codecs/h264/H264PictureNumbering.h"
#include "qtml/codecs/h264/H264RateController.h"

class ISVCEncoder;
struct TagEncParamExt;
struct Source_Picture_s;

struct H264Settings {
    int width = 0;             // even
    int height = 0;
    double frameRate = 0.0;    // pictures per second
    int keyFrameInterval = 0;  // an IDR picture every that many pictures; 0: the first only
    uint32_t dataRate = 0;     // bits per second; 0: every picture at quantiser
    int quantiser = 26;        // without a data rate the quantiser; with one the finest taken
};

class CH264Encoder {
public:
    static constexpr int kFinestQuantiser = 0;
    static constexpr int kCoarsestQuantiser = 51;

    CH264Encoder();
    ~CH264Encoder();
    CH264Encoder(const CH264Encoder&) = delete;
    CH264Encoder& operator=(const CH264Encoder&) = delete;

    // Whether pictures of this size can be coded: even sizes from 16 x 16 up to the
    // largest level's frame of 36864 macroblocks.
    static bool IsSizeSupported(int width, int height);

    // False, leaving the encoder closed, for unusable settings, when the library refuses
    // them or when memory is short.
    bool Open(const H264Settings& settings);
    void Close();

    // Codes the next picture: planes Y, Cb, Cr of width x height (chroma halved), rows
    // strides[plane] bytes apart. out is replaced by the access unit, empty when the
    // library skipped the picture; keyFrame tells an IDR picture. False when the
    // library fails or its parameter sets change.
    bool Encode(const uint8_t* const planes[3], const int strides[3], std::vector<uint8_t>& out, bool& keyFrame);

    const std::vector<uint8_t>& SequenceParameterSet() const { return m_sps; }
    const std::vector<uint8_t>& PictureParameterSet() const { return m_pps; }
    // Pictures coded as repeats of the one before, the rate being too low for them.
    uint32_t RepeatedPictures() const { return m_rated ? m_rate.Repeats() : 0; }

private:
    // Codes a picture with the library into out, starting the library again coarser
    // where the picture overflows it.
    bool CodeWithLibrary(Source_Picture_s* picture, std::vector<uint8_t>& out, bool& keyFrame);
    // The NAL units of a coded frame into out, length-prefixed, parameter sets apart.
    bool CollectUnits(const void* frameInfo, std::vector<uint8_t>* out, bool checkParameterSets);
    bool SetQuantiser(int quantiser);
    // The library's encoder, with m_params, the data format set.
    bool Initialize();
    void DestroyLibrary();
    // A new library encoder in place of one that failed, at m_params.
    bool Restart();

    ISVCEncoder* m_encoder = nullptr;
    std::unique_ptr<TagEncParamExt> m_params;
    bool m_rated = false;
    CH264RateController m_rate;
    CH264PictureNumbering m_numbering;
    int m_quantiser = 0;
    int m_keyFrameInterval = 0;
    int m_width = 0;
    int m_height = 0;
    double m_frameRate = 0.0;
    uint64_t m_pictures = 0;
    uint64_t m_firstOfKeyCycle = 0;  // the picture the library's key-frame cycle counts from
    std::vector<uint8_t> m_sps;
    std::vector<uint8_t> m_pps;
};
