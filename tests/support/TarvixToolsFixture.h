#pragma once
// A test of the board layer on simulated Tarvix units: the program's default folder inside the
// test's own folder, the alerts cleared, and the layer and the Tarvix tools started afresh.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "IOBase.h"
#include "ITC.h"
#include "ITCBase.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "TarvixSimRig.h"
#include "TarvixTools.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

namespace qm::test {

class TarvixToolsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_TarvixTools();
    SetDeviceSerialNumber_TarvixInterface("");  // a join leaves the master's number asked for
  }
  void TearDown() override {
    Close_TarvixInterface();
    AfterClose();
  }
  // What a test undoes once the unit is closed, before the default folder is put back.
  virtual void AfterClose() {}

  // Runs a start-up of the layer: it watches the unit count for up to a second, so the manual
  // clock moves with every reading meanwhile.
  template <class Start>
  bool WithClockRunning(Start start) {
    rig.clock.SetAutoStep(100'000);
    const bool ok = start();
    rig.clock.SetAutoStep(0);
    return ok;
  }

  qm::test::DefaultFolder dir_;
  qm::test::TarvixSimRig rig;
};

}  // namespace qm::test
