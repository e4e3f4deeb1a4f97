#include "LockIn.h"

// stub: until LockIn is built
DialogRecord Dialog_LockIn = {};

#include "SetupFile.h"

// stub: until LockIn is built; the section's lines are kept as they were read.
bool ProcessSettings_LockIn(bool) {
  return qm::KeepSectionLines("LockIn", {}, "LockIn_");
}

#include "Bytes.h"

// stub: until LockIn is built; the bytes are moved unswapped.
void ProcessParams_LockIn(LockInParams& params, int32_t offset) {
  ProcessPoly8_Bytes(offset, params.Raw, int32_t(sizeof params.Raw));
}

#include "Pulsed.h"

bool IsLockInTrace_LockIn(const TraceRecord& trace) {
  // stub: until LockIn is built
  return trace.SourceKind == 4 && trace.SourceNumber >= 1 && trace.SourceNumber <= 20;
}

#include <string>
#include "Strings.h"

void GetName_LockIn(int32_t n, char* text, int high) {
  // stub: until LockIn is built
  std::string s = "LockIn-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

#include <cstring>

void InitSeriesParams_LockIn(SeriesRecord& series) {
  // stub: until LockIn is built; the parameters' fields are not known here yet.
  std::memset(series.LockIn.Raw, 0, sizeof series.LockIn.Raw);
}

bool ExtendedMode_LockIn(int32_t& mode) {
  // stub: until LockIn is built; the lock-in settings have no extended fields yet.
  mode = 0;
  return false;
}
