#include "qtml/codecs/h264/H264Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include <wels/codec_api.h>

namespace {

// The library codes no picture narrower or lower than a macroblock.
constexpr int kSmallest = 16;
// The largest frame any level holds.
constexpr int64_t kLargestFrameMacroblocks = 36864;

// Quantisers added when a picture overflows the library's buffer.
constexpr int kCoarserAfterOverflow = 6;

constexpr uint8_t kNalSequenceParameterSet = 7;
constexpr uint8_t kNalPictureParameterSet = 8;

// What the colour converter writes: BT.601 limited range ("SMPTE 170M" in the VUI's terms).
constexpr unsigned char kVideoFormatUnspecified = 5;
constexpr unsigned char kSmpte170m = 6;

void AppendBig32(std::vector<uint8_t>& out, uint32_t value)
{
    // The shifts fix the byte order whatever the machine's: a length of 300 is written as 0, 0, 1,
    // 44.
    const uint8_t bytes[4] = {static_cast<uint8_t>(value >> 24), static_cast<uint8_t>(value >> 16),
                              static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value)};
    out.insert(out.end(), bytes, bytes + 4);
}

}  // namespace

CH264Encoder::CH264Encoder() = default;

CH264Encoder::~CH264Encoder()
{
    Close();
}

bool CH264Encoder::IsSizeSupported(int width, int height)
{
    if (width < kSmallest || height < kSmallest || width % 2 != 0 || height % 2 != 0)
        return false;
    // Partly filled macroblocks count whole: 1920 x 1080 takes 120 * 68 = 8160. The product is
    // formed in 64 bits so that large sizes cannot overflow it.
    const int64_t macroblocks = static_cast<int64_t>((width + 15) / 16) * ((height + 15) / 16);
    return macroblocks <= kLargestFrameMacroblocks;
}

void CH264Encoder::Close()
{
    DestroyLibrary();
    m_params.reset();
    m_sps.clear();
    m_pps.clear();
    m_pictures = 0;
    m_firstOfKeyCycle = 0;
}

bool CH264Encoder::Open(const H264Settings& settings)
{
    Close();
    if (!IsSizeSupported(settings.width, settings.height) || !(settings.frameRate > 0.0) ||
        settings.quantiser < kFinestQuantiser || settings.quantiser > kCoarsestQuantiser ||
        settings.keyFrameInterval < 0 || settings.dataRate > static_cast<uint32_t>(INT32_MAX))
        return false;
    if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) {
        m_encoder = nullptr;
        return false;
    }
    int traceLevel = WELS_LOG_QUIET;
    m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);

    m_params.reset(new (std::nothrow) SEncParamExt);
    if (!m_params) {
        Close();
        return false;
    }
    SEncParamExt& params = *m_params;
    std::memset(&params, 0, sizeof params);
    if (m_encoder->GetDefaultParams(&params) != cmResultSuccess) {
        Close();
        return false;
    }
    m_rated = settings.dataRate > 0;
    m_quantiser = settings.quantiser;
    m_keyFrameInterval = settings.keyFrameInterval;
    const int macroblocks = ((settings.width + 15) / 16) * ((settings.height + 15) / 16);
    if (m_rated)
        m_rate.Open(settings.dataRate, settings.frameRate, settings.keyFrameInterval, settings.quantiser, macroblocks);
    params.iUsageType = CAMERA_VIDEO_REAL_TIME;
    params.iPicWidth = settings.width;
    params.iPicHeight = settings.height;
    params.fMaxFrameRate = static_cast<float>(settings.frameRate);
    // The quantiser is ours, picture by picture.
    params.iRCMode = RC_OFF_MODE;
    params.iTargetBitrate = static_cast<int>(settings.dataRate);
    params.iMaxBitrate = UNSPECIFIED_BIT_RATE;
    params.iMinQp = kFinestQuantiser;
    params.iMaxQp = kCoarsestQuantiser;
    params.iTemporalLayerNum = 1;
    params.iSpatialLayerNum = 1;
    // Its fast mode decision weighs blocks by their differences: fewer bits for the
    // same quality than the slower modes, on camera and synthetic pictures alike.
    params.iComplexityMode = LOW_COMPLEXITY;
    params.uiIntraPeriod = 0;  // key frames are ours to place
    params.iNumRefFrame = 1;
    params.eSpsPpsIdStrategy = CONSTANT_ID;
    params.bPrefixNalAddingCtrl = false;
    params.bEnableSSEI = false;
    params.bSimulcastAVC = false;
    params.iPaddingFlag = 0;
    params.iEntropyCodingModeFlag = 0;  // CAVLC: baseline has no CABAC
    // Every picture is coded, so the track has a sample for each frame.
    params.bEnableFrameSkip = false;
    params.bEnableLongTermReference = false;
    params.iMultipleThreadIdc = 1;
    params.bUseLoadBalancing = false;
    params.iLoopFilterDisableIdc = 0;
    // A little less filtering across edges keeps detail the coarse quantisers of low
    // rates leave, at little cost elsewhere.
    params.iLoopFilterAlphaC0Offset = -2;
    params.bEnableDenoise = false;
    // Its background detection skips macroblocks whose luminance stays, chrominance or not.
    params.bEnableBackgroundDetection = false;
    params.bEnableFrameCroppingFlag = true;
    // Key frames only where the key-frame rate puts them.
    params.bEnableSceneChangeDetect = false;

    SSpatialLayerConfig& layer = params.sSpatialLayers[0];
    layer.iVideoWidth = settings.width;
    layer.iVideoHeight = settings.height;
    layer.fFrameRate = static_cast<float>(settings.frameRate);
    layer.iSpatialBitrate = static_cast<int>(settings.dataRate);
    layer.iMaxSpatialBitrate = UNSPECIFIED_BIT_RATE;
    layer.uiProfileIdc = PRO_BASELINE;
    layer.uiLevelIdc = LEVEL_UNKNOWN;
    layer.iDLayerQp = settings.quantiser;
    layer.sSliceArgument.uiSliceMode = SM_SINGLE_SLICE;
    layer.sSliceArgument.uiSliceNum = 1;
    layer.bVideoSignalTypePresent = true;
    layer.uiVideoFormat = kVideoFormatUnspecified;
    layer.bFullRange = false;
    layer.bColorDescriptionPresent = true;
    layer.uiColorPrimaries = kSmpte170m;
    layer.uiTransferCharacteristics = kSmpte170m;
    layer.uiColorMatrix = kSmpte170m;

    if (!Initialize()) {
        Close();
        return false;
    }
    m_width = settings.width;
    m_height = settings.height;
    m_frameRate = settings.frameRate;

    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    if (m_encoder->EncodeParameterSets(&info) != cmResultSuccess || !CollectUnits(&info, nullptr, false) ||
        m_sps.size() < 4 || m_pps.empty() || !m_numbering.Open(m_sps, m_pps)) {
        Close();
        return false;
    }
    return true;
}

bool CH264Encoder::Encode(const uint8_t* const planes[3], const int strides[3], std::vector<uint8_t>& out,
                          bool& keyFrame)
{
    out.clear();
    keyFrame = false;
    if (m_encoder == nullptr)
        return false;
    const uint64_t sinceKey = m_pictures - m_firstOfKeyCycle;
    const bool key = sinceKey == 0 || (m_keyFrameInterval > 0 && sinceKey % m_keyFrameInterval == 0);
    if (m_rated) {
        const H264PicturePlan plan = m_rate.Plan(key);
        if (plan.repeatLast && m_numbering.CanRepeat()) {
            // The library never sees the picture: its references and frame numbers
            // stay as the decoder has them.
            m_numbering.AppendRepeat(out);
            ++m_pictures;
            m_rate.Coded(static_cast<uint64_t>(out.size()) * 8u);
            return true;
        }
        if (plan.repeatLast)
            m_rate.Replan(plan.quantiser, false);
        if (!SetQuantiser(plan.quantiser))
            return false;
    }
    // Key frames go by the pictures of the stream, repeats among them, which the
    // library does not count.
    if (key && m_pictures > 0 && m_encoder->ForceIntraFrame(true) != cmResultSuccess)
        return false;
    SSourcePicture picture;
    std::memset(&picture, 0, sizeof picture);
    picture.iColorFormat = videoFormatI420;
    for (int plane = 0; plane < 3; ++plane) {
        picture.iStride[plane] = strides[plane];
        picture.pData[plane] = const_cast<unsigned char*>(planes[plane]);
    }
    picture.iPicWidth = m_width;
    picture.iPicHeight = m_height;
    picture.uiTimeStamp = std::llround(static_cast<double>(m_pictures) * 1000.0 / m_frameRate);
    ++m_pictures;
    if (!CodeWithLibrary(&picture, out, keyFrame))
        return false;
    // A first key frame far over what the start of the stream holds is coded again,
    // coarser: a short clip has no time to win its bits back.
    int coarser = 0;
    if (m_rated && m_pictures == 1 && m_rate.RecodeFirst(static_cast<uint64_t>(out.size()) * 8u, coarser)) {
        m_params->sSpatialLayers[0].iDLayerQp = coarser;
        m_quantiser = coarser;
        if (!Restart() || !CodeWithLibrary(&picture, out, keyFrame))
            return false;
    }
    if (m_rated)
        m_rate.Coded(static_cast<uint64_t>(out.size()) * 8u);
    return true;
}

bool CH264Encoder::CodeWithLibrary(Source_Picture_s* picture, std::vector<uint8_t>& out, bool& keyFrame)
{
    out.clear();
    keyFrame = false;
    SFrameBSInfo info;
    std::memset(&info, 0, sizeof info);
    int result = m_encoder->EncodeFrame(picture, &info);
    // A picture past the library's buffer (the size of the frame itself, which noise
    // at a fine quantiser outgrows) leaves it closed: it starts again and codes the
    // picture as a key frame at a coarser quantiser, its key-frame cycle from there.
    while (result == cmMallocMemeError && m_rated && m_quantiser < kCoarsestQuantiser) {
        const int coarser = std::min(kCoarsestQuantiser, m_quantiser + kCoarserAfterOverflow);
        m_params->sSpatialLayers[0].iDLayerQp = coarser;
        m_quantiser = coarser;
        if (!Restart())
            return false;
        m_rate.Replan(coarser, true);
        m_firstOfKeyCycle = m_pictures - 1;
        std::memset(&info, 0, sizeof info);
        result = m_encoder->EncodeFrame(picture, &info);
    }
    if (result != cmResultSuccess || info.eFrameType == videoFrameTypeInvalid)
        return false;
    if (info.eFrameType == videoFrameTypeSkip)
        return true;
    keyFrame = info.eFrameType == videoFrameTypeIDR;
    return CollectUnits(&info, &out, true) && !out.empty() && m_numbering.Number(out);
}

void CH264Encoder::DestroyLibrary()
{
    if (m_encoder != nullptr) {
        m_encoder->Uninitialize();
        WelsDestroySVCEncoder(m_encoder);
        m_encoder = nullptr;
    }
}

bool CH264Encoder::Initialize()
{
    int format = videoFormatI420;
    return m_encoder->InitializeExt(m_params.get()) == cmResultSuccess &&
           m_encoder->SetOption(ENCODER_OPTION_DATAFORMAT, &format) == cmResultSuccess;
}

bool CH264Encoder::Restart()
{
    DestroyLibrary();
    if (WelsCreateSVCEncoder(&m_encoder) != 0 || m_encoder == nullptr) {
        m_encoder = nullptr;
        return false;
    }
    int traceLevel = WELS_LOG_QUIET;
    m_encoder->SetOption(ENCODER_OPTION_TRACE_LEVEL, &traceLevel);
    return Initialize();
}

bool CH264Encoder::SetQuantiser(int quantiser)
{
    if (quantiser == m_quantiser)
        return true;
    m_params->sSpatialLayers[0].iDLayerQp = quantiser;
    m_quantiser = quantiser;
    return m_encoder->SetOption(ENCODER_OPTION_SVC_ENCODE_PARAM_EXT, m_params.get()) == cmResultSuccess;
}

bool CH264Encoder::CollectUnits(const void* frameInfo, std::vector<uint8_t>* out, bool checkParameterSets)
{
    const SFrameBSInfo& info = *static_cast<const SFrameBSInfo*>(frameInfo);
    for (int l = 0; l < info.iLayerNum; ++l) {
        const SLayerBSInfo& layer = info.sLayerInfo[l];
        const uint8_t* unit = layer.pBsBuf;
        for (int n = 0; n < layer.iNalCount; ++n) {
            const int length = layer.pNalLengthInByte[n];
            // Each unit starts with its start code: zeros, then a one.
            int start = 0;
            // Counting the zeros accepts start codes of three bytes and of four alike.
            while (start < length && unit[start] == 0)
                ++start;
            // At least one byte must follow the start code, because the unit's type is read from
            // it.
            if (start < 2 || start + 1 >= length || unit[start] != 1)
                return false;
            const uint8_t* payload = unit + start + 1;
            const size_t size = static_cast<size_t>(length - start - 1);
            // The low five bits of the header byte hold the unit type; the bits above them tell
            // its importance as a reference.
            const uint8_t type = payload[0] & 0x1F;
            if (type == kNalSequenceParameterSet || type == kNalPictureParameterSet) {
                std::vector<uint8_t>& kept = type == kNalSequenceParameterSet ? m_sps : m_pps;
                // A set that differs from the stored one fails the picture: whoever took the sets
                // after Open could not decode what follows with them.
                if (!checkParameterSets)
                    kept.assign(payload, payload + size);
                else if (kept.size() != size || std::memcmp(kept.data(), payload, size) != 0)
                    return false;
            } else if (out != nullptr) {
                // The length replaces the start code and does not count its own four bytes.
                AppendBig32(*out, static_cast<uint32_t>(size));
                out->insert(out->end(), payload, payload + size);
            }
            // The units of a layer lie back to back, and their lengths include the start codes, so
            // this reaches the next one.
            unit += length;
        }
    }
    return true;
}
