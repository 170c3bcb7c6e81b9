/*
 * Shows no dialog, leaves the settings untouched and always answers false.
 */
#include "qtml/SettingsDialog.h"

bool RunSettingsDialog(CExportSettings&)
{
    return false;
}
