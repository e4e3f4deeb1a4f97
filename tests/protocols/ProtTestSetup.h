// Shared by the protocol tests: every module they touch starts clean.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "DataFileSetup.h"
#include "OnlineBase.h"
#include "Strings.h"
#include "WindowSwitch.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimFile.h"
#include "TraceBuffer.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "StimBase.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

// An empty buffer pool and protocol pool, number prefixes, no alerts or console lines.
inline void ResetProtocolModules() {
  InitModule_Buffer();
  InitModule_EncodeUt();
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitEvents_ProtProcs();
  qm::ResetAlertScript();
  qm::console_record::Clear();
  qm::ConsoleAlertLines().clear();
}

// One protocol "P" in a clean pool, on a program of the basic kind showing 32 traces, with the
// amplifier boards, probes, solution display and amplifier that `Rig` gives the events to see;
// the settings and state it changes are put back after the test.
class ProtocolEventTest : public ::testing::Test {
 protected:
  struct Rig {
    int16_t AmplBoards;
    int16_t Probes;
    int16_t ShowSol;
    bool HasZorv;
  };
  explicit ProtocolEventTest(Rig rig) : rig_(rig) {}
  void SetUp() override {
    ResetProtocolModules();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "P");
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    ProgramKind_StimBase = 0;
    Settings_Setup.ShownTraces = 32;
    Settings_Setup.ActiveAmpl = 10;
    Settings_Setup.AmplBoards = decltype(Settings_Setup.AmplBoards)(rig_.AmplBoards);
    Settings_Setup.Probes = decltype(Settings_Setup.Probes)(rig_.Probes);
    Settings_Setup.ShowSol = decltype(Settings_Setup.ShowSol)(rig_.ShowSol);
    State_StimBase.HasZorv = rig_.HasZorv;
    State_StimBase.MaxDigitalBit = 15;
    UseAssignedPool_OnlineBase = false;
    InitModule_WindowSwitch();
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
    UseAssignedPool_OnlineBase = false;
    InitModule_WindowSwitch();
  }

 private:
  Rig rig_;
  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
  int32_t savedKind_ = 0;
};

// The modules a test of protocols recording on the simulated ITC-18 starts with: clean
// protocol and data file modules, the sweep road's state in `scratch`, unit analog scaling,
// no event lines and no wiping at a protocol's start. The caller saves the settings first.
inline void BeginProtocolRecording(std::vector<uint8_t>& scratch, const char* heap) {
  ResetProtocolModules();
  InitDataFileModules();
  InitModule_StimFile();
  InitModule_TraceBuffer();
  qm::platform::SetScriptedResponses(true);
  ResetSweepRoadState(scratch, heap);
  DataFileSettings(false, 32);
  Settings_Setup.WriteEvents = false;
  Settings_Setup.WipeAtStart = false;
  UnitAnalogScaling();
}

// The acquisition on the ITC-18 with 8 inputs and 4 outputs, and an empty stimulus pool named
// `poolName`; gives the pool's root.
template <size_t N> void* StartProtocolBoardAndPool(const char (&poolName)[N]) {
  InitModule_StimRun();
  InitModule_ITCBase();
  InitModule_ITC();
  NumberAdcChannels_ITCBase = 8;
  NumberDacChannels_ITCBase = 4;
  Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
  PgfPoolTree_PgfBase = Define_Tree(poolName, Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                                    FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
  void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
  FillDefaultRoot_PgfPool(root);
  PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
  return root;
}

// Ends whatever a test of protocols recording on the simulated board left running and takes
// down the modules it set up: the run, the series, the data file, the board, the stream, the
// protocol and stimulus pools and the runner.
inline void StopProtocolRecording(qm::platform::ManualSimClock& clock) {
  if (State_StimBase.ExecutingProtocol) StopProtocol_ProtRun();
  StopSeq_ProtRun();
  AqDescr_StimRun = {};
  CloseFiles_FileIO(false);
  clock.SetAutoStep(20000);
  Shutdown_GapFree();
  Shutdown_ITC();
  qm::platform::ResetSimItcDevices();
  Shutdown_StimRun();
  Shutdown_TempBuffer();
  if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
  if (ProtocolTree_ProtBase) Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
  PgfPoolRoot_PgfBase = nullptr;
  Shutdown_Tree(PgfPoolTree_PgfBase);
  PgfPoolTree_PgfBase = nullptr;
  qm::ResetRunnerServices();
  InitModule_ProtRun();
}

}  // namespace qm::test
