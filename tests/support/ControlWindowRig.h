#pragma once
// The state a control window of the patch-clamp program is opened from in a test: the program
// kind, the clock, the settings with the window's place (10,60, 638 wide, shown) and an empty
// protocol pool with its events.
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"

namespace qm::test {

inline void PrepareControlWindow() {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  AmplOnly_StimBase = false;
  InitModule_RealTime();
  InitModule_StimBase();
  InitSettings_SetupProcs(false);
  Settings_Setup.CtrlLeft = 10;
  Settings_Setup.CtrlTop = 60;
  Settings_Setup.CtrlWidth = 638;
  Settings_Setup.CtrlHeight = 0;
  Settings_Setup.CtrlShow = true;
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitEvents_ProtProcs();
}

}  // namespace qm::test
