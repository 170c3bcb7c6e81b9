/* Resource ids of qt3gpsink.dll, shared by the resource script and the module's code. */
#pragma once

/* The property page's dialog, and the page title in the string table. */
#define IDD_EXPORT_PAGE 101
#define IDC_ADVANCED_SETTINGS 1010

#define IDS_SCREEN_CAPTURE 100
#define IDS_AUDIO_ENCODER 101
#define IDS_VIDEO_ENCODER 102
#define IDS_EXPORT_PAGE_TITLE IDS_AUDIO_ENCODER
