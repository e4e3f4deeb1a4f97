#pragma once
// A partner on the batch channel that selects sweeps of the open set and exports them: the
// export settings it relies on, the modules an export through the channel needs, and the
// partner's end of the channel in a folder of its own.
#include <gtest/gtest.h>

#include <string>

#include "BatchPeer.h"
#include "ExpBase.h"
#include "Export.h"
#include "FileCalls.h"
#include "GapFree.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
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

}  // namespace qm::test
