/* qt3gpsink: the public interfaces of the "Velmora QT 3GP Export" DirectShow filter,
   for hosts built with mingw-w64 or MSVC. Method order is the binary interface: never
   reorder or insert. */
#pragma once

#include <windows.h>
#include <unknwn.h>

/* Defined in every unit that includes this header; the linker keeps one of each. */
#define QT3GPSINK_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    EXTERN_C const GUID DECLSPEC_SELECTANY name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}

/* {A333431D-26E4-4BFB-BD52-7D48024B880C} */
QT3GPSINK_GUID(CLSID_Qt3gpExportFilter, 0xA333431D, 0x26E4, 0x4BFB, 0xBD, 0x52, 0x7D, 0x48, 0x02, 0x4B, 0x88, 0x0C);
/* {4F246EAE-3BB2-4212-BDEC-DAF9EB7A4114} */
QT3GPSINK_GUID(CLSID_Qt3gpExportPropertyPage, 0x4F246EAE, 0x3BB2, 0x4212, 0xBD, 0xEC, 0xDA, 0xF9, 0xEB, 0x7A, 0x41,
               0x14);

/* {F7F6B5CC-D5E5-48A2-8E29-105C3E716001} */
QT3GPSINK_GUID(IID_IExportRateControl, 0xF7F6B5CC, 0xD5E5, 0x48A2, 0x8E, 0x29, 0x10, 0x5C, 0x3E, 0x71, 0x60, 0x01);
/* {8F68C8F6-6BD8-4C60-8FBF-C8311BA00F2A} */
QT3GPSINK_GUID(IID_IExportMetadata, 0x8F68C8F6, 0x6BD8, 0x4C60, 0x8F, 0xBF, 0xC8, 0x31, 0x1B, 0xA0, 0x0F, 0x2A);
/* One interface, answered for each of three IIDs:
   {2B7EA43D-2C24-4F12-AC59-CF16464E156E}, {BDF03CD7-B30C-415F-ADE4-EE480759018B},
   {2EEABF84-0098-485B-B908-67C914CBD67A} */
QT3GPSINK_GUID(IID_IQuickTimeExportControl, 0x2B7EA43D, 0x2C24, 0x4F12, 0xAC, 0x59, 0xCF, 0x16, 0x46, 0x4E, 0x15,
               0x6E);
QT3GPSINK_GUID(IID_IQuickTimeExportControl2, 0xBDF03CD7, 0xB30C, 0x415F, 0xAD, 0xE4, 0xEE, 0x48, 0x07, 0x59, 0x01,
               0x8B);
QT3GPSINK_GUID(IID_IQuickTimeExportControl3, 0x2EEABF84, 0x0098, 0x485B, 0xB9, 0x08, 0x67, 0xC9, 0x14, 0xCB, 0xD6,
               0x7A);
/* {023A4094-DE14-4848-98D6-885F2E63F3D4} */
QT3GPSINK_GUID(IID_IQuickTimeExporterSettings, 0x023A4094, 0xDE14, 0x4848, 0x98, 0xD6, 0x88, 0x5F, 0x2E, 0x63, 0xF3,
               0xD4);
/* {14B1F5FB-E791-4112-8E92-9CEE9479802C} */
QT3GPSINK_GUID(IID_IExportStreamTime, 0x14B1F5FB, 0xE791, 0x4112, 0x8E, 0x92, 0x9C, 0xEE, 0x94, 0x79, 0x80, 0x2C);

#ifdef __cplusplus

/* On the filter: video quality in percent (the low byte of the value is kept) and data
   rates in bits per second, used from the next export run on. */
struct IExportRateControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetVideoQuality(DWORD quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoQuality(BYTE* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoDataRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDataRate(LONG* bitsPerSecond) = 0;
};

/* On the filter: a metadata tag by its tag id ("TT2" title, "TP1" artist, "TRK" track
   ...), written into the file when the graph stops. Texts in the ANSI code page. */
struct IExportMetadata : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMetadataTag(const char* name, const char* value) = 0;
};

/* On the filter: the exporter's settings dialog, prebuffering, and the rate controls. */
struct IQuickTimeExportControl : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Placeholder1(DWORD first, DWORD second) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2(DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3(DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE ShowExporterDialog() = 0;
    virtual HRESULT STDMETHODCALLTYPE SetPrebuffer(DWORD prebuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoDataRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoQuality(DWORD quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoQuality(BYTE* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDataRate(LONG* bitsPerSecond) = 0;
};

/* On the filter: the exporter's settings as an opaque block a host may store and give
   back. GetExporterSettings with a null buffer tells the size. */
struct IQuickTimeExporterSettings : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetExporterSubtype(DWORD* subtype) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetExporterSettings(const BYTE* settings, DWORD size) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetExporterSettings(BYTE* settings, DWORD* size) = 0;
};

/* On each pin (and on the filter, for the video pin when it is connected, else the
   audio pin): how far the stream has got, in seconds. */
struct IExportStreamTime : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetStreamTime(double* seconds) = 0;
};

#endif
