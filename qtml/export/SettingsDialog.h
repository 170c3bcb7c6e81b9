// The exporter's settings dialog: video codec, depth, frame size, key frame rate, data
// rate, quality; audio format, sample rate, channels and bit rate; a size limit, fast
// start and 3GPP2; with OK and Cancel. A real dialog on Windows; elsewhere there is no one to
// ask, and the answer is cancelled.
#pragma once

#include "qtml/export/ExportSettings.h"

// True when the user accepted; settings then hold the choices. False, with settings
// unchanged, when cancelled or when no dialog could be shown.
bool RunSettingsDialog(CExportSettings& settings);
