// Media types: AM_MEDIA_TYPE with a task-allocated format block and an optional pUnk.
// The free functions follow the COM rules for types that cross an interface (what a
// callee allocates the caller frees); CMediaType owns its block and copies deeply.
#pragma once

#include "platform/directshow/DirectShow.h"

// Frees the format block and releases pUnk; the GUIDs and sizes stay.
void FreeMediaType(AM_MEDIA_TYPE& mt);
// FreeMediaType, then the task-allocated record itself (as IEnumMediaTypes hands it out).
void DeleteMediaType(AM_MEDIA_TYPE* pmt);
// Deep copy into a target that holds no block; E_OUTOFMEMORY leaves it without a block.
HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source);
// A task-allocated deep copy, or null without memory.
AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source);

// Adds no data members, so an AM_MEDIA_TYPE that crosses an interface may be read
// through a CMediaType pointer.
class CMediaType : public AM_MEDIA_TYPE {
public:
    CMediaType();
    explicit CMediaType(const GUID* majorType);
    CMediaType(const AM_MEDIA_TYPE& other);
    CMediaType(const CMediaType& other);
    CMediaType& operator=(const AM_MEDIA_TYPE& other);
    CMediaType& operator=(const CMediaType& other);
    ~CMediaType();

    bool operator==(const CMediaType& other) const;
    bool operator!=(const CMediaType& other) const { return !(*this == other); }

    // Deep copy; E_OUTOFMEMORY when the format block cannot be copied.
    HRESULT Set(const AM_MEDIA_TYPE& other);
    // Back to an empty type: GUIDs null, no block, fixed samples of 1 byte.
    void InitMediaType();
    bool IsValid() const { return majortype != GUID_NULL; }

    void SetType(const GUID* type) { majortype = *type; }
    void SetSubtype(const GUID* type) { subtype = *type; }
    void SetFormatType(const GUID* type) { formattype = *type; }

    BYTE* Format() const { return pbFormat; }
    ULONG FormatLength() const { return cbFormat; }
    // Replaces the block with a copy of length bytes; false without memory.
    bool SetFormat(const BYTE* block, ULONG length);
    // Replaces the block with an uninitialised one of length bytes, or null.
    BYTE* AllocFormatBuffer(ULONG length);
    void ResetFormatBuffer();

    void SetSampleSize(ULONG size);
    void SetVariableSize() { bFixedSizeSamples = FALSE; }
    void SetTemporalCompression(BOOL compressed) { bTemporalCompression = compressed; }

    // Major type or format type left open, as an application may pass to Connect.
    bool IsPartiallySpecified() const;
    // Every field that partial names (a GUID other than GUID_NULL) is equal here.
    bool MatchesPartial(const CMediaType* partial) const;
};
