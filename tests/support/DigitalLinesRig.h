// A simulated interface of each ITC kind with a line device on its digital port, on a manual
// clock that moves a little at every reading, and the EEPROM protocol's waits moving that
// clock instead of the program's.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

#include "IOBase.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "SimClock.h"
#include "SimDigitalDevice.h"
#include "SimItcDevices.h"
#include "Strings.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"

#include <gtest/gtest.h>

namespace qm::test {

class DigitalLinesRig : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_OrluBoards();
    InitModule_OrluEEPROM();
    qm::ConsoleAlertLines().clear();
    qm::platform::ResetSimItcDevices();
    Clock() = &clock_;
    clock_.SetAutoStep(20000);  // 20 us per reading
    qm::platform::SetSimItcClock(&clock_);
    qm::SetEepromClock({[] { return Clock()->NowNs() * 1e-9; },
                        [](double s) { Clock()->AdvanceSeconds(s); }});
  }
  void TearDown() override {
    Shutdown_ITC();
    InitModule_OrluEEPROM();
    qm::platform::ResetSimItcDevices();
    Clock() = nullptr;
  }

  static qm::platform::SimItcKind SimKind(BoardType kind) {
    return kind == ITC16_ITCBase   ? qm::platform::SimItcKind::Itc16
           : kind == ITC18_ITCBase ? qm::platform::SimItcKind::Itc18
                                   : qm::platform::SimItcKind::Itc1600;
  }
  static qm::platform::SimLineBoard LineBoard(BoardType kind) {
    return kind == ITC16_ITCBase   ? qm::platform::SimLineBoard::Itc16
           : kind == ITC18_ITCBase ? qm::platform::SimLineBoard::Itc18
                                   : qm::platform::SimLineBoard::Rack;
  }

  // Opens the interface of that kind with the device (nullptr: nothing on the lines).
  void Open(BoardType kind, std::shared_ptr<qm::platform::SimDigitalDevice> device) {
    device_ = device;
    qm::platform::SimItcConfig c = qm::platform::GetSimItcConfig(SimKind(kind));
    c.ModelCellOn = false;
    c.Lines = device;
    qm::platform::SetSimItcConfig(SimKind(kind), c);
    ASSERT_TRUE(InitInterface_ITC(kind)) << ErrorText_ITCBase;
  }
  std::shared_ptr<qm::platform::SimDigitalDevice> Device(
      BoardType kind, qm::platform::SimDigitalDeviceConfig c = {}) {
    c.Board = LineBoard(kind);
    return std::make_shared<qm::platform::SimDigitalDevice>(c);
  }

  static qm::platform::ManualSimClock*& Clock() {
    static qm::platform::ManualSimClock* clock = nullptr;
    return clock;
  }

  qm::test::DefaultFolder dir_;
  qm::platform::ManualSimClock clock_;
  std::shared_ptr<qm::platform::SimDigitalDevice> device_;
};

}  // namespace qm::test
