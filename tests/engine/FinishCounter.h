// Counts the export-finished, export-failed and samples-left-out events an engine sends
// its observers.
#pragma once

#include <atomic>

#include "engine/QuickTimeExportEngine.h"

class CFinishCounter : public CObserver {
public:
    std::atomic<int> finished{0};
    std::atomic<int> failed{0};
    std::atomic<int> leftOut{0};

    bool OnEvent(int32_t event, void* data, int32_t extra) override
    {
        if (event == CQuickTimeExportEngine::kExportFailedEvent) {
            ++failed;
            return true;
        }
        if (event == CQuickTimeExportEngine::kSamplesLeftOutEvent) {
            ++leftOut;
            return true;
        }
        if (event != CQuickTimeExportEngine::kExportFinishedEvent)
            return CObserver::OnEvent(event, data, extra);
        ++finished;
        return true;
    }
};
