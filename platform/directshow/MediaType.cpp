/*
 * Manages the two resources an AM_MEDIA_TYPE can own: the task-allocated format block and the
 * reference in pUnk. CopyMediaType and FreeMediaType do the real work; the task-allocated records
 * and CMediaType are both built on them. In CMediaType, the copy constructors and assignments go
 * through Set, which frees the old contents before it copies. Each CMediaType constructor first
 * zeroes the record, because the freeing code trusts the pointers it finds.
 */
#include "platform/directshow/MediaType.h"

#include <cstring>

void FreeMediaType(AM_MEDIA_TYPE& mt)
{
    if (mt.pbFormat != nullptr)
        CoTaskMemFree(mt.pbFormat);
    // Clearing the pointers lets the same record be freed again without harm, as happens when Set
    // or InitMediaType is followed by the destructor.
    mt.pbFormat = nullptr;
    mt.cbFormat = 0;
    if (mt.pUnk != nullptr)
        mt.pUnk->Release();
    mt.pUnk = nullptr;
}

void DeleteMediaType(AM_MEDIA_TYPE* pmt)
{
    if (pmt == nullptr)
        return;
    FreeMediaType(*pmt);
    CoTaskMemFree(pmt);
}

HRESULT CopyMediaType(AM_MEDIA_TYPE* target, const AM_MEDIA_TYPE* source)
{
    *target = *source;
    // The assignment above copied the pointer alone; the target needs its own reference because
    // both records will release it.
    if (target->pUnk != nullptr)
        target->pUnk->AddRef();
    // A length without a block, or a block without a length, is copied as no block at all, so the
    // two fields agree in the target.
    if (source->cbFormat == 0 || source->pbFormat == nullptr) {
        target->cbFormat = 0;
        target->pbFormat = nullptr;
        return S_OK;
    }
    target->pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(source->cbFormat));
    if (target->pbFormat == nullptr) {
        // The target still holds its pUnk reference here, so the caller has to free it even after
        // this failure.
        target->cbFormat = 0;
        return E_OUTOFMEMORY;
    }
    std::memcpy(target->pbFormat, source->pbFormat, source->cbFormat);
    return S_OK;
}

AM_MEDIA_TYPE* CreateMediaType(const AM_MEDIA_TYPE* source)
{
    AM_MEDIA_TYPE* copy = static_cast<AM_MEDIA_TYPE*>(CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (copy == nullptr)
        return nullptr;
    if (FAILED(CopyMediaType(copy, source))) {
        // Gives back the pUnk reference that CopyMediaType took before its allocation failed.
        FreeMediaType(*copy);
        CoTaskMemFree(copy);
        return nullptr;
    }
    return copy;
}

CMediaType::CMediaType()
{
    // InitMediaType frees what pbFormat and pUnk point to, so they must be null before it runs for
    // the first time.
    std::memset(static_cast<AM_MEDIA_TYPE*>(this), 0, sizeof(AM_MEDIA_TYPE));
    InitMediaType();
}

CMediaType::CMediaType(const GUID* majorType) : CMediaType()
{
    majortype = *majorType;
}

CMediaType::CMediaType(const AM_MEDIA_TYPE& other) : CMediaType()
{
    Set(other);
}

CMediaType::CMediaType(const CMediaType& other) : CMediaType()
{
    Set(other);
}

CMediaType& CMediaType::operator=(const AM_MEDIA_TYPE& other)
{
    Set(other);
    return *this;
}

CMediaType& CMediaType::operator=(const CMediaType& other)
{
    Set(other);
    return *this;
}

CMediaType::~CMediaType()
{
    FreeMediaType(*this);
}

// Compares the three GUIDs and the format bytes; sample size, the two flags and pUnk do not count.
bool CMediaType::operator==(const CMediaType& other) const
{
    if (majortype != other.majortype || subtype != other.subtype || formattype != other.formattype)
        return false;
    if (cbFormat != other.cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(pbFormat, other.pbFormat, cbFormat) == 0;
}

HRESULT CMediaType::Set(const AM_MEDIA_TYPE& other)
{
    // Freeing first would destroy the source when a type is assigned to itself.
    if (&other == this)
        return S_OK;
    FreeMediaType(*this);
    return CopyMediaType(this, &other);
}

void CMediaType::InitMediaType()
{
    FreeMediaType(*this);
    majortype = GUID_NULL;
    subtype = GUID_NULL;
    formattype = GUID_NULL;
    lSampleSize = 1;
    bFixedSizeSamples = TRUE;
    bTemporalCompression = FALSE;
}

// The old block is freed before the copy, so the source bytes must not lie inside it.
bool CMediaType::SetFormat(const BYTE* block, ULONG length)
{
    BYTE* copy = AllocFormatBuffer(length);
    // Null is the expected result for length 0, which counts as success and leaves no block.
    if (copy == nullptr)
        return length == 0;
    std::memcpy(copy, block, length);
    return true;
}

BYTE* CMediaType::AllocFormatBuffer(ULONG length)
{
    ResetFormatBuffer();
    if (length == 0)
        return nullptr;
    pbFormat = static_cast<BYTE*>(CoTaskMemAlloc(length));
    if (pbFormat != nullptr)
        cbFormat = length;
    return pbFormat;
}

void CMediaType::ResetFormatBuffer()
{
    if (pbFormat != nullptr)
        CoTaskMemFree(pbFormat);
    pbFormat = nullptr;
    cbFormat = 0;
}

void CMediaType::SetSampleSize(ULONG size)
{
    // Size 0 means samples of varying size; lSampleSize then keeps its former value.
    if (size == 0) {
        SetVariableSize();
        return;
    }
    bFixedSizeSamples = TRUE;
    lSampleSize = size;
}

bool CMediaType::IsPartiallySpecified() const
{
    return majortype == GUID_NULL || formattype == GUID_NULL;
}

bool CMediaType::MatchesPartial(const CMediaType* partial) const
{
    if (partial->majortype != GUID_NULL && partial->majortype != majortype)
        return false;
    if (partial->subtype != GUID_NULL && partial->subtype != subtype)
        return false;
    // With the format type left open, a format block in partial is ignored too.
    if (partial->formattype == GUID_NULL)
        return true;
    if (partial->formattype != formattype || partial->cbFormat != cbFormat)
        return false;
    return cbFormat == 0 || std::memcmp(partial->pbFormat, pbFormat, cbFormat) == 0;
}
