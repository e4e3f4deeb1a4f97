#include "EIS_Method.h"

#include "MethodHooks.h"
#include "TermIO.h"

// stub: until EIS_Method is built; the event fails with a line that says so.
StimulationRecord* StartSequence_EIS_Method(ProtocolEventRecord*, int32_t& method) {
  method = 0;
  WriteAlertLine_TermIO("Impedance spectroscopy is not available.");
  return nullptr;
}

// stub: until EIS_Method is built
void AfterSweepAcquisition_EIS_Method() {}

// stub: until EIS_Method is built
void AfterSeriesAcquisition_EIS_Method() {}

// stub: until EIS_Method is built
void AfterBreak_EIS_Method() {}

// stub: until EIS_Method is built
void InitModule_EIS_Method() { qm::InstallMethodFrameHooks(); }

// stub: until EIS_Method is built
void UpdateTimeTic_EIS_Method() {}

// stub: until EIS_Method is built; there is no calibration table to load.
void LoadCalibration_EIS_Method(const void*) {}

// stub: until EIS_Method is built
void GetCalibrationCorrection_EIS_Method(const EisParams&, double, int32_t) {}
