/*
 * Connects a sample queue to the movie exporter. Bind names the exporter, Start opens the queue
 * and passes the exporter's settings to the compression component, and Prepare builds the
 * description and registers the procedures. NextSample then feeds the data requests until input
 * ends, and Release undoes Prepare.
 */
#include "engine/QuickTimeDataSource.h"

#include <cmath>

TimeValue ToTimeValue(double seconds, int32_t timeScale)
{
    // At 48000, 0.01002 s is 480.96 units; adding 0.5 gives 481.46, which truncates to 481.
    double value = seconds * timeScale + 0.5;
    // Written as a negation so that NaN is caught too and never reaches the cast.
    if (!(value > INT32_MIN))
        return INT32_MIN;
    if (value >= INT32_MAX)
        return INT32_MAX;
    return static_cast<TimeValue>(value);
}

CQuickTimeDataSource::CQuickTimeDataSource(const CQuickTimeLibrary& quickTime, OSType mediaType,
                                           OSType compressorSubType)
    : m_quickTime(quickTime), m_mediaType(mediaType)
{
    m_compressor = m_quickTime.OpenDefaultComponent(StandardCompressionType, compressorSubType);
}

CQuickTimeDataSource::~CQuickTimeDataSource()
{
    // The derived part is already destroyed, so the virtual calls inside Release reach this
    // class's own versions.
    Release();
    if (m_compressor != nullptr)
        m_quickTime.CloseComponent(m_compressor);
}

void CQuickTimeDataSource::Bind(MovieExportComponent exporter, bool useExporterSettings)
{
    m_exporter = exporter;
    m_useExporterSettings = useExporterSettings;
}

bool CQuickTimeDataSource::Start()
{
    CSampleQueue::Start();
    if (m_exporter != nullptr && m_compressor != nullptr && m_useExporterSettings) {
        QTAtomContainer settings = nullptr;
        // The compressor answers the exporter's property questions, so it needs the same settings.
        // A failure here does not stop the start; the compressor keeps what it had.
        if (m_quickTime.MovieExportGetSettingsAsAtomContainer(m_exporter, &settings) == noErr)
            m_quickTime.SCSetSettingsFromAtomContainer(m_compressor, settings);
        if (settings != nullptr)
            m_quickTime.QTDisposeAtomContainer(settings);
    }
    return true;
}

bool CQuickTimeDataSource::Prepare()
{
    if (m_description != nullptr)
        m_quickTime.DisposeHandle(reinterpret_cast<Handle>(m_description));
    m_description = reinterpret_cast<SampleDescriptionHandle>(m_quickTime.NewHandleClear(DescriptionSize()));
    // A failed allocation does not end Prepare; only the exporter's answer decides its result.
    if (m_description != nullptr)
        FillDescription();
    return AddToExporter();
}

bool CQuickTimeDataSource::AddToExporter()
{
    m_propertyProc = PropertyProc();
    m_dataProc = DataProc();
    // The scale must be set before the call below passes it on.
    SetTimeScale();
    int32_t trackId = 0;
    return m_quickTime.MovieExportAddDataSource(m_exporter, m_mediaType, m_timeScale, &trackId, m_propertyProc,
                                                m_dataProc, this) == noErr;
}

void CQuickTimeDataSource::DisposeProcs()
{
    m_quickTime.MovieExportDisposeGetDataAndPropertiesProcs(m_exporter, m_propertyProc, m_dataProc, nullptr);
    m_propertyProc = nullptr;
    m_dataProc = nullptr;
}

void CQuickTimeDataSource::Release()
{
    // DisposeProcs clears both pointers, so a second Release does nothing.
    if (!HasProcs())
        return;
    DisposeProcs();
    if (m_description != nullptr)
        m_quickTime.DisposeHandle(reinterpret_cast<Handle>(m_description));
    m_description = nullptr;
    Clear();
}

bool CQuickTimeDataSource::NextSample()
{
    if (Get(kDataWaitMs))
        return true;
    // A wait that runs out is treated as the end of the track, not as a pause.
    EndOfInput();
    return false;
}
