// A simulated ITC-18 with a simulated amplifier on its lines, on a manual clock, and the
// amplifier family set up for it: kind Dunmar_Plus, the channel table of a single board "Q",
// commands sent to the hardware.
#pragma once
#include <cstring>
#include <memory>
#include <string>

#include "IOBase.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OrluBoards.h"
#include "OrluEEPROM.h"
#include "SimAmplifier.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Strings.h"
#include "DefaultFolder.h"
#include "TempDir.h"
#include "TermIO.h"
#include "ZorvAD.h"
#include "ZorvAmpBase.h"
#include "ZorvError.h"
#include "ZorvScale.h"
#include "ZorvSet.h"
#include "ZorvTypes.h"

#include <gtest/gtest.h>

namespace qm::test {

class ZorvRig : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_ITCBase();
    InitModule_ITC();
    InitModule_OrluBoards();
    InitModule_OrluEEPROM();
    InitModule_ZorvAmpBase();
    InitModule_ZorvSet();
    Error_ZorvError = 0;
    std::memset(&State_ZorvTypes, 0, sizeof State_ZorvTypes);
    LoadDefaults_ZorvScale();
    qm::platform::ResetSimItcDevices();
    Clock() = &clock_;
    clock_.SetAutoStep(20000);
    qm::platform::SetSimItcClock(&clock_);
    qm::SetEepromClock({[] { return Clock()->NowNs() * 1e-9; },
                        [](double s) { Clock()->AdvanceSeconds(s); }});
  }
  void TearDown() override {
    Shutdown_ITC();
    InitModule_OrluEEPROM();
    InitModule_ZorvSet();
    qm::platform::ResetSimItcDevices();
    Clock() = nullptr;
  }

  // Opens the ITC-18 with an amplifier of that configuration as a Dunmar_Plus would.
  void Open(qm::platform::SimAmplifierConfig c = {}) {
    c.Board = qm::platform::SimLineBoard::Itc18;
    amp_ = std::make_shared<qm::platform::SimAmplifier>(c);
    OpenWith(amp_);
  }
  // Opens the ITC-18 with these devices on its lines (the amplifier, or something between).
  void OpenWith(std::shared_ptr<qm::platform::SimLineDevice> lines) {
    qm::platform::SimItcConfig ic = qm::platform::GetSimItcConfig(qm::platform::SimItcKind::Itc18);
    ic.Lines = std::move(lines);
    qm::platform::SetSimItcConfig(qm::platform::SimItcKind::Itc18, ic);
    AmplifierState& s = State_ZorvTypes;
    s.BoardVersion = 'Q';
    s.ImonAdc = 6;
    s.VmonAdc = 5;
    s.StimDac = 3;
    s.TestDac = 0;
    s.MuxAdc = 7;
    s.EEPROMPort = 17;
    s.CommandPort = 9;
    s.SelectorPort = 8;
    ASSERT_TRUE(InitInterface_ZorvAD(4, ITC18_ITCBase, false)) << ErrorText_ITCBase;
    SendToHardware_ZorvSet = true;
  }

  // The command words the amplifier took since the last call, without the port's bits.
  std::vector<uint16_t> Words() {
    FlushCache_OrluBoards();
    std::vector<uint16_t> w;
    for (const auto& c : amp_->Commands(0)) w.push_back(uint16_t(c.Word & 0x3FFF));
    amp_->Lines(0)->ClearCommands();
    return w;
  }

  static qm::platform::ManualSimClock*& Clock() {
    static qm::platform::ManualSimClock* clock = nullptr;
    return clock;
  }

  qm::test::DefaultFolder dir_;
  qm::platform::ManualSimClock clock_;
  std::shared_ptr<qm::platform::SimAmplifier> amp_;
};

}  // namespace qm::test
