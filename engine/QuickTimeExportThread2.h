// The export thread of one run: it lets the exporter pull both tracks from their data
// sources until each has answered no more data, then reports the end of the run.
#pragma once

#include "utils/WorkerThread.h"

class CQuickTimeExportEngine;

class CQuickTimeExportThread2 : public CWorkerThread {
public:
    explicit CQuickTimeExportThread2(CQuickTimeExportEngine& engine) : m_engine(engine) {}

protected:
    void ExecuteSelf(void* argument) override;

private:
    CQuickTimeExportEngine& m_engine;
};
