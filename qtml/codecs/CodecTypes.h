// The four-character codes of the codecs the exporter writes beyond those QuickTime's
// own types name: what the settings ask for and what the encoders write.
#pragma once

#include "platform/quicktime/QuickTimeTypes.h"

constexpr CodecType kH263CodecType = FourCC("h263");
constexpr CodecType kH264CodecType = FourCC("avc1");
constexpr CodecType kMpeg4VideoCodecType = FourCC("mp4v");
constexpr OSType kAmrNbAudioFormat = FourCC("samr");
constexpr OSType kAmrWbAudioFormat = FourCC("sawb");
