/*
 * Answers each request as cancelled and leaves the settings alone.
 */
#include "qtml/export/SettingsDialog.h"

bool RunSettingsDialog(CExportSettings&)
{
    return false;
}
