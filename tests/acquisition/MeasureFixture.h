// The interface as the test measurements meet it: closed (a blocking acquisition echoes its
// stimulus) until a test opens the simulated ITC-18 on a manual clock.
#pragma once
#include "ADMeasure.h"
#include "IOBase.h"
#include "ITC.h"
#include "ITCBase.h"
#include "SimItcDevices.h"
#include "Strings.h"
#include "DefaultFolder.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <string>

namespace qm::test {

class MeasureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::platform::ResetSimItcDevices();
    clock_.SetAutoStep(20000);  // 20 us per reading: blocking calls make progress
    qm::platform::SetSimItcClock(&clock_);
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_ADMeasure();
    SetBoardType_ITC(NoBoard_ITCBase);
  }
  void TearDown() override {
    Shutdown_ITC();
    qm::platform::ResetSimItcDevices();
  }
  // The simulated ITC-18 without noise, DA looped straight to AD or through the model cell.
  void OpenQuietItc18(bool modelCell) {
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    c.ModelCellOn = modelCell;
    c.Cell.NoiseAmps = 0.0;
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, c);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }
  static void LoadCorrections(BoardType kind) {
    GetCorrections_ADMeasure(kind, DacToAdcDelay_ADMeasure, InputFilterTau_ADMeasure,
                             OutputFilterTau_ADMeasure, SampleCorrection_ADMeasure);
  }

  qm::test::DefaultFolder dir_;
  qm::platform::ManualSimClock clock_;
};

}  // namespace qm::test
