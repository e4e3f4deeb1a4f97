#pragma once
// The solution base with the I/O control window showing its solution lists alone and a partner
// on the batch channel. The settings and program kind the solution rig leaves behind (the base
// switched on) are given back.
#include <gtest/gtest.h>

#include "BatchPeer.h"
#include "IOControls.h"
#include "MacrosTools.h"
#include "SettingsRecord.h"
#include "SolutionRig.h"
#include "StimBase.h"
#include "TSComm.h"
#include "TempDir.h"

namespace qm::test {

class SolutionPartnerRig : public SolutionRig {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedKind_ = ProgramKind_StimBase;
    SolutionRig::SetUp();
    ShowOnlySolutionLists();
  }
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    Shutdown_IOControls();
    InitModule_IOControls();
    SolutionRig::TearDown();
    Settings_Setup = saved_;
    ProgramKind_StimBase = savedKind_;
  }
  // The window made and the partner started, once the base and the solutions in use are set.
  void StartPartner() {
    InitModule_IOControls();
    ASSERT_TRUE(Initialize_IOControls());
    InitModules_TSComm();
    InitModule_MacrosTools();
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }

  TempDir batch_;
  BatchPeer peer_;
  SettingsRecord saved_;
  ProgramKind savedKind_ = 0;
};

}  // namespace qm::test
