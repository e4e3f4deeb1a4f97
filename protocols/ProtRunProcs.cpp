#include "ProtRunProcs.h"

#include <cstring>
#include <string>

#include "TermIO.h"

// stub: until ProtRunProcs is built; the line goes to the console.
void WriteEvent_ProtRunProcs(const char* text, int high) {
  if (!text || high < 0) return;
  std::string line(text, strnlen(text, size_t(high) + 1));
  WriteLine_TermIO(line.c_str());
}

// stub: until ProtRunProcs is built
bool ExecuteFilter_ProtRunProcs(const DigFilterParams&) { return true; }
// stub: until ProtRunProcs is built
bool FileOpEvent_ProtRunProcs(FileParams&, bool) { return true; }
// stub: until ProtRunProcs is built
void PgfParamEvent_ProtRunProcs(ValueParams&) {}
// stub: until ProtRunProcs is built
void SerialEvent_ProtRunProcs(const TextParams&) {}
// stub: until ProtRunProcs is built
void SetDig_ProtRunProcs(const DigitalParams&) {}
// stub: until ProtRunProcs is built
void WindowSwitchEvent_ProtRunProcs(const SwitchParams&) {}
// stub: until ProtRunProcs is built
void ExecuteTestVavar_ProtRunProcs() {}
// stub: until ProtRunProcs is built
bool WriteValueEvent_ProtRunProcs(WriteValueParams&) { return true; }
// stub: until ProtRunProcs is built
void TraceBufferEvent_ProtRunProcs(TraceBufferParams&) {}
// stub: until ProtRunProcs is built
void ReplayEvent_ProtRunProcs(ValueParams&) {}
// stub: until ProtRunProcs is built; nothing is started.
bool LaunchEvent_ProtRunProcs(const TextParams&) { return true; }
// stub: until ProtRunProcs is built
bool ExportEvent_ProtRunProcs(const TextParams&) { return true; }
// stub: until ProtRunProcs is built
bool IfBatchEvent_ProtRunProcs(const char*, int, uint8_t) { return false; }
// stub: until ProtRunProcs is built
bool IfSerialEvent_ProtRunProcs(const char*, int, uint8_t) { return false; }
// stub: until ProtRunProcs is built
bool IfSeriesNameEvent_ProtRunProcs(const char*, int, uint8_t) { return false; }
