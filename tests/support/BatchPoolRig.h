#pragma once
// A data set rig for a partner's lines that reach the pools: a board-only program with four
// DA and eight AD channels, the protocol pool and the sequence pool set up empty (a test makes
// what it needs) with their files named beside the data file ("cell.pro", "cell.pgf"), and a
// partner with a batch folder of its own, which each test starts once its files are in place.
#include <gtest/gtest.h>

#include <string>

#include "BatchPeer.h"
#include "ControlDialog.h"
#include "DataSetRig.h"
#include "FileCalls.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "TSComm.h"
#include "TSCommIO.h"
#include "TempDir.h"
#include "Tree.h"

namespace qm::test {

class BatchPoolRig : public DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    saved_ = Settings_Setup;
    savedKind_ = ProgramKind_StimBase;
    savedDacs_ = NumberDacChannels_ITCBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    InitModule_StimBase();  // the state's limits, which the sequence checks read
    Limit(100000);
    State_StimBase.ShowAlerts = false;
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    InitModule_StimFile();
    InitModule_PgfBase();
    InitModule_ControlDialog();  // the control window's start of a protocol
    InitModules_TSComm();
    qm::ResetLogin();
    Assign_Strings(Settings_Setup.PgfFile, std::string_view(dir.file("cell.pgf")));
    Assign_Strings(Settings_Setup.ProtocolFile, std::string_view(dir.file("cell.pro")));
  }
  void TearDown() override {
    peer_.Stop();
    qm::platform::ResetFileCalls();
    InitModules_TSComm();
    qm::ResetLogin();
    if (State_StimBase.ExecutingProtocol) StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Shutdown_PgfPool();
    InitModule_PgfBase();
    NumberDacChannels_ITCBase = savedDacs_;
    NumberAdcChannels_ITCBase = savedAdcs_;
    ProgramKind_StimBase = savedKind_;
    Settings_Setup = saved_;
    DataSetRig::TearDown();
  }

  // The names of the protocols in the pool, in order, each followed by ";".
  static std::string ProtocolNames() {
    std::string names;
    for (int32_t i = 1; ProtocolRoot_ProtBase && i <= Entries_Tree(ProtocolRoot_ProtBase); ++i)
      names += std::string(static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, i))->Name) + ";";
    return names;
  }

  TempDir batch_;
  BatchPeer peer_;
  SettingsRecord saved_;
  ProgramKind savedKind_ = 0;
  int32_t savedDacs_ = 0, savedAdcs_ = 0;
};

}  // namespace qm::test
