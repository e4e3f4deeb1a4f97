/*
 * Each starter makes one Run_Tessaro call and hands its result back unchanged, while a run-once
 * body runs the bodies of the modules beneath it.
 */
#include "ExecTessaro.h"

#include "MacEnv.h"
#include "StimBase.h"
#include "Tessaro.h"

namespace {
bool bodyDone = false;
}

void Body_ExecTessaro() {
  if (bodyDone) return;
  // Set before the nested bodies run, so a call that comes back here returns at once.
  bodyDone = true;
  Body_Tessaro();
  Body_StimBase();
  qm::ReportStartupStep("Body_ExecTessaro");
}

bool StartTessaro_ExecTessaro() { return Run_Tessaro(0, false); }
bool StartLumeran_ExecTessaro() { return Run_Tessaro(1, false); }
bool StartDrommel_ExecTessaro() { return Run_Tessaro(2, false); }
bool StartQuellmar_ExecTessaro() {
  qm::ReportStartupStep("StartQuellmar_ExecTessaro");
  return Run_Tessaro(3, false);
}
bool StartSarnith_ExecTessaro() { return Run_Tessaro(0, true); }
bool StartHelvane_ExecTessaro() { return Run_Tessaro(2, true); }
