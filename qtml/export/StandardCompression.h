// The standard compression components 'scdi'/'imag' and 'scdi'/'soun'. They keep the
// settings given to them as an exporter settings container and answer SCGetInfo from
// them in QuickTime's own records (host byte order): 'sptl', 'tprl', 'drat' for images;
// 'ssct', 'ssrt', 'sscc', 'ssss' for sound. Other info types are refused.
#pragma once

#include <mutex>

#include "qtml/client/ComponentInstance.h"
#include "qtml/export/ExportSettings.h"

// The answer for an info type a component does not hold.
constexpr ComponentResult scTypeNotFoundErr = -8971;

class CStandardCompression : public IStandardCompressionComponent {
public:
    ComponentResult GetInfo(OSType infoType, void* info) override;
    ComponentResult SetSettings(QTAtomContainer settings) override;

protected:
    // Copies the value of infoType into info; false for a type this component refuses.
    virtual bool Answer(const CExportSettings& settings, OSType infoType, void* info) const = 0;

private:
    std::mutex m_lock;
    CExportSettings m_settings;
};

class CImageCompression : public CStandardCompression {
protected:
    bool Answer(const CExportSettings& settings, OSType infoType, void* info) const override;
};

class CSoundCompression : public CStandardCompression {
protected:
    bool Answer(const CExportSettings& settings, OSType infoType, void* info) const override;
};
