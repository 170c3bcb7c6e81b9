#include "qtml/codecs/h264/H264PictureNumbering.h"

#include <utility>

#include "qtml/codecs/h264/H264Rbsp.h"

namespace {

constexpr uint32_t kNalSlice = 1;
constexpr uint32_t kNalIdrSlice = 5;
constexpr uint32_t kNalSequenceParameterSet = 7;
constexpr uint32_t kNalPictureParameterSet = 8;
constexpr uint32_t kSliceTypeP = 0;
constexpr uint32_t kDeblockingOff = 1;

// The profiles whose sequence parameter sets carry chroma_format_idc and what follows it.
bool HasChromaFormat(uint32_t profile)
{
    for (uint32_t high : {100u, 110u, 122u, 244u, 44u, 83u, 86u, 118u, 128u, 138u, 139u, 134u, 135u}) {
        if (profile == high)
            return true;
    }
    return false;
}

// The other exp-Golomb value of the same code length: a code's length goes by the
// highest bit of value + 1, which its lowest bit leaves alone. False for 0, the one
// value of one bit.
bool OtherOfLength(uint32_t value, uint32_t& other)
{
    if (value == 0)
        return false;
    other = static_cast<uint32_t>(((uint64_t{value} + 1) ^ 1u) - 1);
    return true;
}

uint32_t Big32(const std::vector<uint8_t>& bytes, size_t at)
{
    return (static_cast<uint32_t>(bytes[at]) << 24) | (static_cast<uint32_t>(bytes[at + 1]) << 16) |
           (static_cast<uint32_t>(bytes[at + 2]) << 8) | bytes[at + 3];
}

}  // namespace

bool CH264PictureNumbering::Open(const std::vector<uint8_t>& sps, const std::vector<uint8_t>& pps)
{
    CH264Rbsp sequence(sps.data(), sps.size());
    if ((sequence.ReadBits(8) & 0x1F) != kNalSequenceParameterSet)
        return false;
    const uint32_t profile = sequence.ReadBits(8);
    sequence.ReadBits(16);  // constraint flags, level
    const uint32_t sequenceId = sequence.ReadExpGolomb();
    if (HasChromaFormat(profile))
        return false;
    const uint32_t frameNumBits = sequence.ReadExpGolomb() + 4;
    if (sequence.ReadExpGolomb() != 0)  // pic_order_cnt_type
        return false;
    const uint32_t orderCountBits = sequence.ReadExpGolomb() + 4;
    sequence.ReadExpGolomb();  // max_num_ref_frames
    sequence.ReadBits(1);      // gaps_in_frame_num_value_allowed_flag
    const uint64_t across = uint64_t{sequence.ReadExpGolomb()} + 1;
    const uint64_t down = uint64_t{sequence.ReadExpGolomb()} + 1;
    const bool framesOnly = sequence.ReadBits(1) == 1;
    if (sequence.Overrun() || !framesOnly || frameNumBits > 16 || orderCountBits > 16 || across * down > UINT32_MAX)
        return false;

    CH264Rbsp picture(pps.data(), pps.size());
    if ((picture.ReadBits(8) & 0x1F) != kNalPictureParameterSet)
        return false;
    const uint32_t pictureId = picture.ReadExpGolomb();
    const bool sameSequence = picture.ReadExpGolomb() == sequenceId;
    const bool cabac = picture.ReadBits(1) == 1;
    const bool bottomFieldOrder = picture.ReadBits(1) == 1;
    const bool sliceGroups = picture.ReadExpGolomb() != 0;
    picture.ReadExpGolomb();  // num_ref_idx_l0_default_active_minus1
    picture.ReadExpGolomb();  // num_ref_idx_l1_default_active_minus1
    const bool weighted = picture.ReadBits(1) == 1;
    picture.ReadBits(2);       // weighted_bipred_idc
    picture.ReadExpGolomb();  // pic_init_qp_minus26
    picture.ReadExpGolomb();  // pic_init_qs_minus26
    picture.ReadExpGolomb();  // chroma_qp_index_offset
    const bool deblockingControl = picture.ReadBits(1) == 1;
    picture.ReadBits(1);  // constrained_intra_pred_flag
    const bool redundantPictureCount = picture.ReadBits(1) == 1;
    if (picture.Overrun() || !sameSequence || cabac || sliceGroups || weighted)
        return false;

    m_frameNumBits = static_cast<int>(frameNumBits);
    m_orderCountBits = static_cast<int>(orderCountBits);
    m_bottomFieldOrder = bottomFieldOrder;
    m_redundantPictureCount = redundantPictureCount;
    m_deblockingControl = deblockingControl;
    m_pictureParameterSetId = pictureId;
    m_macroblocks = static_cast<uint32_t>(across * down);
    m_lastReferenceFrameNum = 0;
    m_idrWritten = false;
    m_lastIdrPicId = 0;
    m_order = 0;
    m_sinceReference = 0;
    return true;
}

bool CH264PictureNumbering::Number(std::vector<uint8_t>& accessUnit)
{
    // The slices whose count changes, by where their unit starts; the rest stay as they are.
    std::vector<std::pair<size_t, CH264Rbsp>> renumbered;
    bool sliced = false;
    bool reference = false;
    bool idr = false;
    uint32_t idrPicId = 0;  // ours
    for (size_t at = 0; at < accessUnit.size();) {
        if (accessUnit.size() - at < 5)
            return false;
        const size_t length = Big32(accessUnit, at);
        if (length == 0 || length > accessUnit.size() - at - 4)
            return false;
        const uint8_t* unit = accessUnit.data() + at + 4;
        const uint32_t type = unit[0] & 0x1Fu;
        if (type == kNalSlice || type == kNalIdrSlice) {
            CH264Rbsp slice(unit, length);
            const bool referenced = (slice.ReadBits(8) & 0x60u) != 0;
            slice.ReadExpGolomb();  // first_mb_in_slice
            slice.ReadExpGolomb();  // slice_type
            slice.ReadExpGolomb();  // pic_parameter_set_id
            const uint32_t frameNum = slice.ReadBits(m_frameNumBits);
            const size_t idAt = slice.Position();
            uint32_t libraryIdrPicId = 0;
            if (type == kNalIdrSlice) {
                libraryIdrPicId = slice.ReadExpGolomb();
                m_order = 0;
            }
            const size_t idBits = slice.Position() - idAt;
            const size_t countAt = slice.Position();
            const uint32_t count = slice.ReadBits(m_orderCountBits);
            if (slice.Overrun())
                return false;
            bool changed = false;
            if (type == kNalIdrSlice) {
                idrPicId = libraryIdrPicId;
                if (m_idrWritten && libraryIdrPicId == m_lastIdrPicId && !OtherOfLength(libraryIdrPicId, idrPicId))
                    return false;
                if (idrPicId != libraryIdrPicId) {
                    // The code's leading zeros stay; value + 1 follows them.
                    const size_t zeros = idBits / 2;
                    slice.Overwrite(idAt + zeros, idrPicId + 1, static_cast<int>(zeros + 1));
                    changed = true;
                }
                idr = true;
            }
            if (count != OrderCountBits()) {
                slice.Overwrite(countAt, OrderCountBits(), m_orderCountBits);
                changed = true;
            }
            if (changed)
                renumbered.emplace_back(at, std::move(slice));
            if (referenced) {
                m_lastReferenceFrameNum = frameNum;
                reference = true;
            }
            sliced = true;
        }
        at += 4 + length;
    }
    if (!sliced)
        return false;
    if (idr) {
        m_idrWritten = true;
        m_lastIdrPicId = idrPicId;
    }
    ++m_order;
    if (reference)
        m_sinceReference = 0;
    if (renumbered.empty())
        return true;
    std::vector<uint8_t> numbered;
    numbered.reserve(accessUnit.size() + 8);
    size_t copied = 0;
    for (const auto& [at, slice] : renumbered) {
        numbered.insert(numbered.end(), accessUnit.begin() + static_cast<ptrdiff_t>(copied),
                        accessUnit.begin() + static_cast<ptrdiff_t>(at));
        slice.AppendLengthPrefixed(numbered);
        copied = at + 4 + Big32(accessUnit, at);
    }
    numbered.insert(numbered.end(), accessUnit.begin() + static_cast<ptrdiff_t>(copied), accessUnit.end());
    accessUnit.swap(numbered);
    return true;
}

bool CH264PictureNumbering::CanRepeat() const
{
    // After this repeat the next reference lies 2 x (m_sinceReference + 2) past the last.
    return (m_sinceReference + 2) * 4 < (uint64_t{1} << m_orderCountBits);
}

void CH264PictureNumbering::AppendRepeat(std::vector<uint8_t>& out)
{
    CH264Rbsp slice;
    slice.AppendBits(kNalSlice, 8);  // nal_ref_idc 0: no reference
    slice.AppendExpGolomb(0);        // first_mb_in_slice
    slice.AppendExpGolomb(kSliceTypeP);
    slice.AppendExpGolomb(m_pictureParameterSetId);
    slice.AppendBits((m_lastReferenceFrameNum + 1) & ((1u << m_frameNumBits) - 1), m_frameNumBits);
    slice.AppendBits(OrderCountBits(), m_orderCountBits);
    if (m_bottomFieldOrder)
        slice.AppendExpGolomb(0);  // delta_pic_order_cnt_bottom
    if (m_redundantPictureCount)
        slice.AppendExpGolomb(0);
    slice.AppendBits(0, 1);     // num_ref_idx_active_override_flag
    slice.AppendBits(0, 1);     // ref_pic_list_modification_flag_l0
    slice.AppendExpGolomb(0);  // slice_qp_delta
    // Nothing differs across an edge of skipped blocks; say so rather than leave it to the decoder.
    if (m_deblockingControl)
        slice.AppendExpGolomb(kDeblockingOff);
    slice.AppendExpGolomb(m_macroblocks);  // mb_skip_run: the whole picture
    slice.AppendTrailingBits();
    slice.AppendLengthPrefixed(out);
    ++m_order;
    ++m_sinceReference;
}

uint32_t CH264PictureNumbering::OrderCountBits() const
{
    return static_cast<uint32_t>((2 * m_order) & ((uint64_t{1} << m_orderCountBits) - 1));
}
