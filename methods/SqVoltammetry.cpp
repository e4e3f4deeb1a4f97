#include "SqVoltammetry.h"

#include <string>

#include "MethodHooks.h"
#include "Strings.h"
#include "TermIO.h"

void AppendName_SqVoltammetry(int32_t n, char* text, int high) {
  // stub: until SqVoltammetry is built
  std::string s = "SWV-" + std::to_string(n);
  Concat_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

// stub: until SqVoltammetry is built; the event fails with a line that says so.
StimulationRecord* StartSequence_SqVoltammetry(ProtocolEventRecord*, int32_t& method) {
  method = 0;
  WriteAlertLine_TermIO("Square-wave voltammetry is not available.");
  return nullptr;
}

// stub: until SqVoltammetry is built
void AfterSweepAcquisition_SqVoltammetry() {}

// stub: until SqVoltammetry is built
void AfterSeriesAcquisition_SqVoltammetry() {}

// stub: until SqVoltammetry is built
void AfterBreak_SqVoltammetry() {}

// stub: until SqVoltammetry is built
void InitModule_SqVoltammetry() {
  qm::InstallSqVoltammetryHooks();
  qm::InstallMethodFrameHooks();
}
