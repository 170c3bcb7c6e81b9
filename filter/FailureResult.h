// The HRESULT a host hears for an export run's failure: in EC_ERRORABORT, from Pause, and
// from the pins' Receive once the run has failed. The codes are those include/qt3gpsink.h
// lists.
#pragma once

#include "engine/RunFailure.h"
#include "platform/directshow/DirectShow.h"

// S_OK for no failure.
HRESULT FailureResult(const RunFailure& failure);
