// Ctrl-C, Ctrl-Break and the closing of the console, turned from "end the process" into
// a request the export loop answers by stopping the graph, so that the file is finished
// with a complete 'moov'. The console's close gives a process a few seconds only: its
// handler waits until the object goes, once the file is in place, before the system
// ends the process.
//
// An export that a batch runs is asked to stop through an event the batch names after
// the export's process, as it has no console signal of its own.
#pragma once

#include <string>

class CInterruption {
public:
    // Installs the handler for the life of the object.
    CInterruption();
    CInterruption(const CInterruption&) = delete;
    CInterruption& operator=(const CInterruption&) = delete;
    ~CInterruption();

    bool Requested() const;

    // The name of the event that asks the process of this id to stop.
    static std::wstring StopEventName(unsigned long processId);

private:
    // The export is finished with; a waiting close handler may let the process end.
    void Done();
};
