// "Video In": 32-bit RGB frames in a VideoInfo or VideoInfo2 format block.
#pragma once

#include "filter/ExportInputPin.h"

class CVideoExportPin : public CExportInputPin {
public:
    CVideoExportPin(CExportFilter* filter, CCritSec* lock, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* type) override;

protected:
    bool SharesTrack(const CMediaType& current, const CMediaType& next) const override;
    void ApplyFormat(const CMediaType& type) override;
    bool DeliverSample(const BYTE* bytes, long length, double start, double stop) override;
    bool EndStream() override;
    void SetEngineFlushing(bool flushing) override;
};
