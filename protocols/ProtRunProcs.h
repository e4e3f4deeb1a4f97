// protocols/ProtRunProcs.h
// Running protocols (only what other subsystems call so far).
#pragma once

// Writes a protocol log line: to the audit trail when it is active, else to the notebook.
void WriteEvent_ProtRunProcs(const char* text, int high);
