#pragma once
// What every electrochemical method test starts from: the potentiostat program (kind 2, whose
// Configuration sets the methods' channels; the board-only program refuses the methods) with
// the protocol runner over a pool of its own, a data file in the test's folder, the current on
// AD-0, the potential on AD-1 and the holding on DA-0, and an analysis pool it can make;
// afterwards the settings, the program kind, the state and the alert script are put back.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "DataFileSetup.h"
#include "MethodCellRig.h"
#include "../protocols/ProtTestSetup.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "StimRun.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "TempDir.h"

namespace qm::test {

class MethodProtocolTest : public ::testing::Test {
 protected:
  // The runner with protocol "Main" of the pool `poolName`, its data file `dataFile`; the
  // method modules are started by the test after this.
  template <std::size_t N>
  void StartRunner(const char* heap, const char* dataFile, const char (&poolName)[N]) {
    savedSettings_ = Settings_Setup;
    savedKind_ = ProgramKind_StimBase;
    ProgramKind_StimBase = PotentiostatKind_StimBase;
    BeginProtocolRecording(scratch_, heap);
    Settings_Setup.CurrentIn = 0;
    Settings_Setup.VoltageIn = 1;
    Settings_Setup.HoldOut = 0;
    // A gap-free method series streams through a locked scratch file: one of the test's own, so
    // that tests run side by side do not take each other's.
    Assign_Strings(Settings_Setup.TempPath, dir.path());
    SetDataFile(dir.file(dataFile));
    StartProtocolBoardAndPool(poolName);
    qm::ResetRunnerServices();
    InitModule_ProtRun();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }
  void StopRunner() {
    rig_.reset();
    StopProtocolRecording(clock);
    DropAnalysisPool();
    Settings_Setup = savedSettings_;
    ProgramKind_StimBase = savedKind_;
    State_StimBase = {};
  }

  // A sweep-road rig on the board's clock that is also the runner's clock and waits. The rig
  // puts the sweep road back to its defaults: the method modules start after this.
  void DriveRunnerByRig() {
    rig_ = std::make_unique<SweepRoadRig>(&clock);
    static SweepRoadRig* current = nullptr;
    current = rig_.get();
    qm::RunServices.now = [] { return current->Now(); };
    qm::SweepRoad().Wait = [](double seconds) {
      if (seconds > 0) current->Advance(seconds);
    };
  }
  // Runs the protocol from its first event, the rig's clock a millisecond on at every pass, for
  // at most `passes` passes; true when nothing executes or acquires any more.
  bool RunProtocolToEnd(int passes = 400000) {
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    for (int i = 0; i < passes; ++i) {
      if (!State_StimBase.ExecutingProtocol && !State_StimBase.AcquiringSeries) break;
      NextProtocol_ProtRun();
      rig_->Advance(1e-3);
    }
    return !(State_StimBase.ExecutingProtocol || State_StimBase.AcquiringSeries);
  }

  template <std::size_t N>
  void MakePool(const char (&name)[N]) {
    pool_ = qm::test::MakeAnalysisPool(name);
    ASSERT_NE(pool_, nullptr);
  }
  void DropAnalysisPool() { qm::test::DropAnalysisPool(pool_); }
  static AnalysisMethodRecord* Method(const char* name) { return AnalysisMethodNamed(name); }

  TempDir dir;
  qm::platform::ManualSimClock clock;
  std::vector<uint8_t> scratch_;
  TreePtr pool_ = nullptr;
  std::unique_ptr<SweepRoadRig> rig_;
  SettingsRecord savedSettings_{};
  int32_t savedKind_ = 0;
};

}  // namespace qm::test
