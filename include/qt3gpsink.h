/* qt3gpsink: the public interfaces of the "Velmora QT 3GP Export" DirectShow filter,
   for hosts built with mingw-w64 or MSVC. Method order is the binary interface: never
   reorder or insert.

   The filter (CLSID_Qt3gpExportFilter) is a renderer: it has two input pins and no output.

     "Video In"  MEDIATYPE_Video in FORMAT_VideoInfo or FORMAT_VideoInfo2, any frame rate:
                 MEDIASUBTYPE_RGB32 (and the '7R32' subtype) and MEDIASUBTYPE_RGB24,
                 bottom-up (positive biHeight) or top-down; YUY2 and UYVY of even width;
                 NV12, I420, IYUV and YV12 of even width and height. 1 to 32767 pixels
                 each way; a non-empty rcTarget names the picture inside a wider frame.
     "Audio In"  MEDIATYPE_Audio, FORMAT_WaveFormatEx: WAVE_FORMAT_PCM of 8 (unsigned),
                 16, 24 or 32 bits, WAVE_FORMAT_IEEE_FLOAT of 32 bits, or
                 WAVE_FORMAT_EXTENSIBLE with the PCM or IEEE float sub-format; any
                 non-zero rate and channel count, with nBlockAlign and nAvgBytesPerSec as
                 the channels, sample size and rate give them.

   Every other type is refused when offered: QueryAccept answers S_FALSE and a connection
   VFW_E_TYPE_NOT_ACCEPTED. A type the pins take becomes a track. Either pin may stay
   unconnected; the file then has only the other track. The pins propose no media types
   of their own. Once connected, a pin takes a new type (in QueryAccept, or carried by a
   sample) only when its samples join the track already begun: the same picture size and
   layout (another row pitch, another orientation, or NV12, I420, IYUV and YV12 among
   themselves) or the same audio format. It refuses any other in QueryAccept, and a
   sample that carries one is answered VFW_E_INVALIDMEDIATYPE and not taken.

   Besides IBaseFilter the filter answers IFileSinkFilter and IFileSinkFilter2 (the output
   file; mode AM_FILE_OVERWRITE by default), IAMFilterMiscFlags
   (AM_FILTER_MISC_FLAGS_IS_RENDERER), IMediaSeeking and IMediaPosition (passed upstream
   through the video pin if connected at the first query, else the audio pin;
   VFW_E_NOT_CONNECTED with nothing upstream), ISpecifyPropertyPages (one page,
   CLSID_Qt3gpExportPropertyPage, titled "Audio Encoder"), and the interfaces below.

   An export run lasts from the graph's pause to its stop. When every connected pin's
   stream has ended and the file is complete and tagged the graph gets EC_COMPLETE once,
   while it runs: a run that completes while the graph is paused tells it at the next
   Run, and again at each later Run until the stop, since the graph forgets completions
   when it runs. With no pin connected the filter writes nothing, and answers each Run
   with EC_COMPLETE at once. An end of stream inside a flush (between BeginFlush and
   EndFlush) ends nothing. When the run fails the graph gets EC_ERRORABORT with one of
   the HRESULTs listed under "What failed" instead, and from then on the pins answer that
   HRESULT to every sample, so upstream stops. A run that cannot start (no output file,
   no client library) sends EC_ERRORABORT as the graph pauses; the pause itself succeeds,
   so the graph stops and releases its filters as usual. Wine's graph manager ends
   WaitForCompletion on EC_COMPLETE only: hosts there read the events.

   The output file. A file already at the output name is replaced only by a complete
   movie: a run moves it aside to the same name with ".qt3gp-old" added (or
   ".qt3gp-old-N" when another file has that name), writes the new file under the
   output name, and removes the old one when the graph stops after a complete export;
   a run that fails, at the pause or later, puts it back as it was. A file the run could
   not replace (read-only, or held open by another) fails the run at the pause. A
   process killed mid-run leaves the old file under its ".qt3gp-old" name.

   Threads. The module is registered with ThreadingModel "Both": the filter may be made
   and called in any apartment, from any thread, and several at once. Receive copies the
   sample into the stream's queue and returns. When the export falls more than 8 samples
   behind, Receive waits for it, at most 200 ms a sample, and then queues the sample
   anyway, up to a cap: at 1024 queued samples or 256 MiB of queued data Receive blocks
   (ReceiveCanBlock answers S_OK) until the export takes a sample, the filter stops, a
   flush begins or the run fails. EndOfStream never waits. Stop returns once the export
   thread has written what was queued (audio up to a gap in it) and the file is closed.

   While a run is open: SetFileName and SetMode take effect at the next run (a run keeps
   the name it began with); SetMetadataTag and SetMetadataTagW work at any time (tags set
   before EC_COMPLETE are in the file when it comes, later ones are written at the stop);
   the exporter settings, the settings dialog's choice, quality, data rates and
   prebuffering are read when a run begins exporting, so later changes reach the next
   run.
   ShowExporterDialog is modal and runs its own message loop: the host needs none, and
   the calling thread waits until the dialog closes. */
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
/* {FA621BDA-7E08-430B-ACBC-D5F2BD6C1497} */
QT3GPSINK_GUID(IID_IExportMetadataW, 0xFA621BDA, 0x7E08, 0x430B, 0xAC, 0xBC, 0xD5, 0xF2, 0xBD, 0x6C, 0x14, 0x97);
/* One interface, answered for each of three IIDs:
   {2B7EA43D-2C24-4F12-AC59-CF16464E156E}, {BDF03CD7-B30C-415F-ADE4-EE480759018B},
   {2EEABF84-0098-485B-B908-67C914CBD67A}. __uuidof names the first. */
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

/* What failed: the HRESULT of EC_ERRORABORT, and of the pins' Receive after a failure. Besides these the filter reports Win32 errors as HRESULT_FROM_WIN32:
     ERROR_DISK_FULL        the volume filled while the file was written
     the system's own error of a write that failed for another reason, or
     ERROR_WRITE_FAULT      when the client library gave none
     ERROR_FILE_EXISTS      the file exists and IFileSinkFilter2's mode lacks AM_FILE_OVERWRITE
     ERROR_PATH_NOT_FOUND, ERROR_ACCESS_DENIED, ...
                            the output file could not be created (reported at the pause)
     ERROR_MOD_NOT_FOUND    no QuickTime client library (QTMLClient.dll) could be loaded
     ERROR_PROC_NOT_FOUND   the client library lacks an entry point the filter needs
     ERROR_FILENAME_EXCED_RANGE  the output name is longer than the exporter can take
   and E_OUTOFMEMORY. E_FAIL: the run could not start for another reason, or the filter
   could not make its export engine, in which case its pins refuse every type and the
   methods below that need the engine answer E_FAIL. A filter with no pin connected opens
   no run and fails nothing: it reports EC_COMPLETE at each Run. */
/* The exporter refused a track: a frame size or an audio format the chosen codec cannot
   code, though the pins take it, or audio it cannot place (a sample past the track's
   32-bit time line). The video codecs scale large pictures to a size of theirs but
   refuse shapes they cannot scale (4000x2 for H.263); coded audio holds at most eight
   channels; uncompressed PCM ('sowt') rates below 65536 Hz. The uncompressed codecs keep
   every size and channel count the pins take. */
#define QT3GP_E_TRACK_REFUSED MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0xA301)
/* The movie was written but the tags could not be put into it; the file plays untagged. */
#define QT3GP_E_TAG_WRITE_FAILED MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0xA302)
/* The exporter failed for another reason, or no movie exporter could be opened. */
#define QT3GP_E_EXPORT_FAILED MAKE_HRESULT(SEVERITY_ERROR, FACILITY_ITF, 0xA303)

/* An event the graph passes on to the host, as EC_COMPLETE: the exporter left samples
   out of the file because they had a shape their track cannot take (a frame of another
   size than the track's first, a sample shorter than its format). The run goes on and
   the file is complete without them. Param1 counts the video frames, param2 the audio
   buffers. Sent once a run, after the export has ended and before EC_COMPLETE (or during
   the stop that ends the run), only when something was left out. */
#define EC_QT3GP_SAMPLES_LEFT_OUT (0x8000 + 0xA304)

/* Tag ids, the names IExportMetadata and IExportMetadataW take: ID3v2.2 frame ids. The
   fourteen marked with an MP4 item are written into the file; the others are accepted and
   kept but have no place in a 3GP file.
     "TP1" Artist              '\xA9aut'    "TCO" Genre                '\xA9gen'
     "TCR" Copyright           '\xA9cpy'    "TLA" Language
     "WCP" Copyright URL                    "TOT" Original Album       '\xA9src'
     "COM" Comments            '\xA9cmt'    "TOA" Original Artist      '\xA9ope'
     "TT2" Title               '\xA9nam'    "TOF" Original File
     "TP2" Album Artist        '\xA9ART'    "TOL" Original Lyricist
     "TAL" Album Title         '\xA9alb'    "TOR" Original Release Year
     "WAF" Audio File URL      '\xA9url'    "TPA" Part of Set
     "WAS" Audio Source URL                 "TPB" Publisher
     "WAR" Artist URL                       "TRN" Radio Station
     "TCM" Composer            '\xA9com'    "TRO" Radio Station Owner
     "TP3" Conductor                        "TT3" Sub Title
     "TT1" Content Group                    "TRK" Track Number         'trkn' (leading number)
     "TXT" Writer              '\xA9wrt'    "TYE" Year                 '\xA9day'
   Thirty catalogue rows carry these twenty-eight ids: "COM" also stands for the Windows
   Media attribute WM/Comments ('\xA9des') and "TCO" for WM/GenreID ('genr'); a tag
   id is written under its first item only ("COM" as '\xA9cmt', "TCO" as '\xA9gen'). Ids
   compare byte for byte: "tt2" is no title. */

#ifdef __cplusplus

/* __uuidof(I) and IID_PPV_ARGS(&p) work with MSVC through the uuid attribute and with
   mingw-w64 through its __CRT_UUID_DECL. */
#if defined(_MSC_VER)
#define QT3GPSINK_INTERFACE(iid) struct __declspec(uuid(iid)) __declspec(novtable)
#else
#define QT3GPSINK_INTERFACE(iid) struct
#endif

/* On the filter: video quality and data rates, read when an export run opens and when a
   stream's format is applied. All answer S_OK, or E_POINTER for a null out pointer. */
QT3GPSINK_INTERFACE("F7F6B5CC-D5E5-48A2-8E29-105C3E716001") IExportRateControl : public IUnknown {
    /* Percent, 0 to 100 (100 at first); only the low byte of the value is kept, so 300
       becomes 44. The exporter's quality scale is 0..1023: 50 % gives 512, 100 % 1023. */
    virtual HRESULT STDMETHODCALLTYPE SetVideoQuality(DWORD quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoQuality(BYTE* quality) = 0;
    /* Bits per second; 0 (the default) leaves the rate to the exporter's settings. */
    virtual HRESULT STDMETHODCALLTYPE SetVideoDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoDataRate(LONG* bitsPerSecond) = 0;
    /* Bits per second, kept for the host; the audio codec's rate comes from the exporter's
       settings. 0 by default. */
    virtual HRESULT STDMETHODCALLTYPE SetAudioDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDataRate(LONG* bitsPerSecond) = 0;
};

/* On the filter: a metadata tag by its tag id (see the list above) and its text in the
   ANSI code page, stored as UTF-8 and written into the file before EC_COMPLETE (again at
   the stop if tags changed since). A name set again replaces its text. Tags cannot be
   removed; they stay for the filter's lifetime. A null name or text, or an empty name,
   changes nothing. Answers S_OK. */
QT3GPSINK_INTERFACE("8F68C8F6-6BD8-4C60-8FBF-C8311BA00F2A") IExportMetadata : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMetadataTag(const char* name, const char* value) = 0;
};

/* On the filter: the same tags as IExportMetadata, in UTF-16, so a host can pass any
   text whatever its code page. Answers S_OK, E_POINTER for a null name or text,
   E_INVALIDARG for an empty name, E_OUTOFMEMORY. */
QT3GPSINK_INTERFACE("FA621BDA-7E08-430B-ACBC-D5F2BD6C1497") IExportMetadataW : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE SetMetadataTagW(LPCWSTR name, LPCWSTR value) = 0;
};

/* On the filter: the exporter's settings dialog, prebuffering, and the rate controls of
   IExportRateControl again. */
QT3GPSINK_INTERFACE("2B7EA43D-2C24-4F12-AC59-CF16464E156E") IQuickTimeExportControl : public IUnknown {
    /* Placeholders: they keep their places in the method table, do nothing and answer
       S_OK. */
    virtual HRESULT STDMETHODCALLTYPE Placeholder1(DWORD first, DWORD second) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder2(DWORD value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Placeholder3(DWORD value) = 0;
    /* The exporter's settings dialog, modal; on OK the chosen settings become the
       exporter settings of the next run (see IQuickTimeExporterSettings). Never touches
       the output file. S_OK whether confirmed or cancelled; without a client library
       HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND) or (ERROR_PROC_NOT_FOUND). */
    virtual HRESULT STDMETHODCALLTYPE ShowExporterDialog() = 0;
    /* Non-zero low byte: each run waits, before it starts exporting, until each stream has
       8 samples queued or 4 s have passed, so a source that starts slowly does not end a
       track early. Off by default. */
    virtual HRESULT STDMETHODCALLTYPE SetPrebuffer(DWORD prebuffer) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoDataRate(LONG* bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetVideoQuality(DWORD quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetVideoQuality(BYTE* quality) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetAudioDataRate(LONG bitsPerSecond) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetAudioDataRate(LONG* bitsPerSecond) = 0;
};

/* On the filter: the exporter's settings as an opaque block (a QuickTime atom container)
   that a host may read after the dialog, store, and give back for a later run. */
QT3GPSINK_INTERFACE("023A4094-DE14-4848-98D6-885F2E63F3D4") IQuickTimeExporterSettings : public IUnknown {
    /* The exporter's four-character code, first character in the high byte: '3gpp'. */
    virtual HRESULT STDMETHODCALLTYPE GetExporterSubtype(DWORD* subtype) = 0;
    /* Replaces the block with a copy of size bytes; size 0 goes back to the exporter's
       defaults. Applied when the next run opens. */
    virtual HRESULT STDMETHODCALLTYPE SetExporterSettings(const BYTE* settings, DWORD size) = 0;
    /* Always writes the block's size in bytes (0 when none is set); copies the block into
       settings when it is not null, which must then hold that many bytes. */
    virtual HRESULT STDMETHODCALLTYPE GetExporterSettings(BYTE* settings, DWORD* size) = 0;
};

/* On each pin (and on the filter, for the video pin when it is connected, else the
   audio pin): progress for a host to poll. */
QT3GPSINK_INTERFACE("14B1F5FB-E791-4112-8E92-9CEE9479802C") IExportStreamTime : public IUnknown {
    /* Seconds: the later of start and stop time of the last sample the pin received;
       0.0 before the first. Never reset between runs. */
    virtual HRESULT STDMETHODCALLTYPE GetStreamTime(double* seconds) = 0;
};

#ifdef __CRT_UUID_DECL
__CRT_UUID_DECL(IExportRateControl, 0xF7F6B5CC, 0xD5E5, 0x48A2, 0x8E, 0x29, 0x10, 0x5C, 0x3E, 0x71, 0x60, 0x01)
__CRT_UUID_DECL(IExportMetadata, 0x8F68C8F6, 0x6BD8, 0x4C60, 0x8F, 0xBF, 0xC8, 0x31, 0x1B, 0xA0, 0x0F, 0x2A)
__CRT_UUID_DECL(IExportMetadataW, 0xFA621BDA, 0x7E08, 0x430B, 0xAC, 0xBC, 0xD5, 0xF2, 0xBD, 0x6C, 0x14, 0x97)
__CRT_UUID_DECL(IQuickTimeExportControl, 0x2B7EA43D, 0x2C24, 0x4F12, 0xAC, 0x59, 0xCF, 0x16, 0x46, 0x4E, 0x15, 0x6E)
__CRT_UUID_DECL(IQuickTimeExporterSettings, 0x023A4094, 0xDE14, 0x4848, 0x98, 0xD6, 0x88, 0x5F, 0x2E, 0x63, 0xF3,
                0xD4)
__CRT_UUID_DECL(IExportStreamTime, 0x14B1F5FB, 0xE791, 0x4112, 0x8E, 0x92, 0x9C, 0xEE, 0x94, 0x79, 0x80, 0x2C)
#endif

#endif
