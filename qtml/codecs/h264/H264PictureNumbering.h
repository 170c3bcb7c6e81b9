// Numbers the pictures of an H.264 stream in which pictures of our own come between the
// library's: repeats of the last picture, each a P slice that skips every macroblock and
// so decodes to exactly the picture before it, for a few bytes. A repeat is no reference
// (nal_ref_idc 0) and carries the frame_num after the last reference's, as the next
// reference does, so the library's own references and frame numbers hold.
//
// The library counts picture order two apart, which leaves no room for a run of repeats:
// every picture, the library's and ours, takes the next even count from the last IDR
// picture, written over the library's in its slices.
//
// Started again, the library gives its first IDR picture the idr_pic_id it gave its
// first before, and two IDR pictures in a row must differ in it: an IDR picture whose
// id is that of the IDR picture before takes the other id of the same code length
// (1 and 2, 3 and 4, ...), written in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class CH264PictureNumbering {
public:
    // From the parameter sets the library writes, without start codes; false for sets
    // whose slices cannot be numbered this way: field coding, a picture order count
    // other than type 0, CABAC, slice groups, weighted prediction, or the profiles
    // whose sequence parameter sets carry chroma formats.
    bool Open(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps);

    // One picture of the library's, its NAL units each behind a 4-byte length: its
    // slices take the next count, and its idr_pic_id where it repeats the last IDR
    // picture's. False for a slice it cannot read, or an idr_pic_id of 0 repeated, which
    // no other id of one bit can replace.
    bool Number(std::vector<uint8_t>& accessUnit);

    // Whether one more repeat keeps the next reference's count within reach of the last's
    // (half the range of the counts' low bits).
    bool CanRepeat() const;
    // A repeat of the last picture, behind its 4-byte length, onto out.
    void AppendRepeat(std::vector<uint8_t>& out);

private:
    // The low bits of the count of the picture `m_order` from the last IDR picture.
    uint32_t OrderCountBits() const;

    int m_frameNumBits = 0;
    int m_orderCountBits = 0;
    bool m_bottomFieldOrder = false;  // a delta_pic_order_cnt_bottom in every slice
    bool m_redundantPictureCount = false;
    bool m_deblockingControl = false;
    uint32_t m_pictureParameterSetId = 0;
    uint32_t m_macroblocks = 0;

    uint32_t m_lastReferenceFrameNum = 0;
    bool m_idrWritten = false;
    uint32_t m_lastIdrPicId = 0;
    uint64_t m_order = 0;             // of the next picture, from the last IDR picture
    uint64_t m_sinceReference = 0;    // repeats since the library's last picture
};
