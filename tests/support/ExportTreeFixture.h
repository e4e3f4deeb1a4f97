#pragma once
// Export tests on a stored data tree (ReplayTreeFixture): the export modules started with their
// services and the file calls at their defaults, the sweeps exported without online results,
// stimulus or time, alerts shown, and room to store traces of 10,000 points. A test's own
// settings (format, separator, headers) come after this SetUp.
#include <gtest/gtest.h>

#include "ExpBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "ReplayTreeFixture.h"
#include "SettingsRecord.h"
#include "StimBase.h"

namespace qm::test {

class ExportTreeFixture : public ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    InitAllModules_Export();
    qm::ResetExportServices();
    qm::platform::ResetFileCalls();
    SettingsRecord& s = Settings_Setup;
    s.ExportSweep = true;
    s.ExportOnline = 0;
    s.ExportStimulus = false;
    s.ExportTime = 0;
    State_StimBase.ShowAlerts = true;
    scratch.assign(16 * 20000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
  }
  void TearDown() override {
    qm::platform::ResetFileCalls();
    qm::ResetExportServices();
    InitModule_ExpBase();
    ReplayTreeFixture::TearDown();
  }

  // Series of sweeps whose first trace is "I" in "A" over seconds; the second is hidden.
  SeriesRecord* MakeSeries(int32_t sweeps) {
    SeriesRecord* series = AddSeries("s", sweeps);
    for (int32_t k = 1; k <= sweeps; ++k) {
      TraceRecord* t = Trace(Get_Tree(series, k), 1);
      Assign_Strings(t->Label, "I");
      Assign_Strings(t->YUnit, "A");
      Assign_Strings(t->XUnit, "s");
      Trace(Get_Tree(series, k), 2)->Hidden = 1;
    }
    return series;
  }
};

}  // namespace qm::test
