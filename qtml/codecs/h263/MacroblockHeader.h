// The macroblock header fields H.263 and MPEG-4 send alike.
#pragma once

#include "qtml/codecs/h263/H263BitWriter.h"
#include "qtml/codecs/h263/MotionEstimator.h"

// DQUANT for a quantiser change of -2, -1, +1 or +2.
void WriteDquant(CH263BitWriter& writer, int change);
// Both components of vector less predictor, wrapped into -32..31.
void WriteVectorDifference(CH263BitWriter& writer, MotionVector vector, MotionVector predictor);
