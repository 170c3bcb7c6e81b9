#pragma once

// Diagnostic hook: takes a message and writes nothing.
inline void TraceMessage(const char*) {}
