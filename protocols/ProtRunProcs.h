// protocols/ProtRunProcs.h
// The handlers of the protocol event kinds that the runner hands on, and the protocol log.
#pragma once

#include "ProtTree.h"

// Writes a protocol log line: to the audit trail when it is active, else to the notebook.
void WriteEvent_ProtRunProcs(const char* text, int high);

bool ExecuteFilter_ProtRunProcs(const DigFilterParams& params);
bool FileOpEvent_ProtRunProcs(FileParams& params, bool seriesExists);
void PgfParamEvent_ProtRunProcs(ValueParams& params);
void SerialEvent_ProtRunProcs(const TextParams& params);
// FALSE, told, when the interface has no such digital output; nothing is set then.
bool SetDig_ProtRunProcs(const DigitalParams& params);
// FALSE, told, when the event names no window of the switcher.
bool WindowSwitchEvent_ProtRunProcs(const SwitchParams& params);
void ExecuteTestVavar_ProtRunProcs();
// FALSE, told, when the item it names is not there or cannot be read; nothing is written then.
bool WriteValueEvent_ProtRunProcs(WriteValueParams& params);
// FALSE, told, when a trace or buffer it names is not there or the operation was refused.
bool TraceBufferEvent_ProtRunProcs(TraceBufferParams& params);
void ReplayEvent_ProtRunProcs(ValueParams& params);
bool LaunchEvent_ProtRunProcs(const TextParams& params);
bool ExportEvent_ProtRunProcs(const TextParams& params);
// IF conditions on the batch and serial channels and the series name; op is the condition's
// operator (0 contains, 1 does not contain).
bool IfBatchEvent_ProtRunProcs(const char* text, int high, uint8_t op);
bool IfSerialEvent_ProtRunProcs(const char* text, int high, uint8_t op);
bool IfSeriesNameEvent_ProtRunProcs(const char* text, int high, uint8_t op);
