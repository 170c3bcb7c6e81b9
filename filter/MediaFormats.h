// The engine's format values read from DirectShow media types; false for a type the
// pins refuse. Format blocks come from upstream filters: their sizes are checked
// before they are read.
#pragma once

#include "engine/AudioExportStream.h"
#include "engine/VideoExportStream.h"
#include "platform/directshow/DirectShow.h"

bool VideoFormatOf(const AM_MEDIA_TYPE& type, VideoFormat& format);
bool AudioFormatOf(const AM_MEDIA_TYPE& type, AudioFormat& format);

// Why the pins refuse a type, for the trace; null for one whose samples the export can
// write into a track.
const char* VideoTypeRefusal(const AM_MEDIA_TYPE& type);
const char* AudioTypeRefusal(const AM_MEDIA_TYPE& type);

// Whether samples of next join the track that current's began: the same layout handed
// to the exporter at the same picture size, or the same samples at the same rate.
bool VideoTypesShareTrack(const AM_MEDIA_TYPE& current, const AM_MEDIA_TYPE& next);
bool AudioTypesShareTrack(const AM_MEDIA_TYPE& current, const AM_MEDIA_TYPE& next);
