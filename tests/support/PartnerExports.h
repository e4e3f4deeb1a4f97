#pragma once
// A partner on the batch channel that selects sweeps of the open set and exports them: the
// export settings it relies on, the modules an export through the channel needs, and the
// partner's end of the channel in a folder of its own; for sets recorded on the sweep road, a
// fixture that holds them all.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "BatchPeer.h"
#include "DialogTestRig.h"
#include "ExpBase.h"
#include "Export.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "PgfBase.h"  // before the recording rig, which uses it
#include "ReplayRecordingRig.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
#include "TempDir.h"
#include "TreeProcs.h"

namespace qm::test {

// Sweeps exported whole, as ASCII values with ", " between them and no header lines: no time
// column, no online results, no overlay; with their stimulus when `stimulus`.
inline void PartnerSweepExportSettings(bool stimulus) {
  SettingsRecord& s = Settings_Setup;
  s.ExportSweep = true;
  s.ExportOnline = 0;
  s.ExportStimulus = stimulus;
  s.ExportTime = 0;
  Assign_Strings(s.ASCIISeparator, ", ");
  s.ASCIIHeaders = false;
  s.OverlayAll = s.OverlaySweeps = s.OverlayTraces = s.OverlayPages = false;
  State_StimBase.ExportFullSweeps = true;
}

// The export modules, the tree window, the gap-free module and the folder `temp` made the
// temporary one; the partner's end of the channel started as a polling receiver in `batch`.
inline void StartPartnerExports(BatchPeer& peer, const std::string& batch,
                                const std::string& temp) {
  InitAllModules_Export();
  qm::ResetExportServices();
  ASSERT_TRUE(Initialize_TreeProcs());
  InitModule_GapFree();
  ASSERT_TRUE(qm::platform::MakeFolder(temp));
  Assign_Strings(Settings_Setup.TempPath, temp);
  InitModules_TSComm();
  ASSERT_TRUE(peer.Start(batch));
}

inline void StopPartnerExports(BatchPeer& peer) {
  peer.Stop();
  InitModules_TSComm();
  qm::ResetExportServices();
  InitModule_ExpBase();
  Shutdown_GapFree();
}

// Sets recorded on the sweep road (ReplayRecordingRig) in the rig's folder, whose sweeps a
// partner exports. The test's SetUp keeps the settings in saved_, prepares the recording and
// starts it into pool_ and poolRoot_, then calls StartPartner; its TearDown calls Stop.
class PartnerExportsTest : public ::testing::Test {
 protected:
  void StartPartner() { StartPartnerExports(peer_, batch_.path(), rig_.dir.file("tmp")); }
  // The partner and the recording stopped, the settings back as they were.
  void Stop() {
    StopPartnerExports(peer_);
    StopReplayRecording(pool_);
    Settings_Setup = saved_;
  }
  // Runs a Python check of exported files with the arguments; skipped (with the module named)
  // where the module is missing.
  void Check(const std::string& module, const std::string& script, const std::string& args = "") {
    RunPythonCheck(module, batch_.file("check.py"), script, args);
  }

  DialogTestRig rig_;
  std::vector<uint8_t> scratch_;
  TreePtr pool_ = nullptr;
  void* poolRoot_ = nullptr;
  SettingsRecord saved_;
  TempDir batch_;
  BatchPeer peer_;
};

}  // namespace qm::test
