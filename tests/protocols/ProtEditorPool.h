// The protocol pool and editor modules around a test that edits events in the editor: fresh
// modules, scripted answers, nothing running, the editor shown; afterwards the editor closed,
// the pool dropped and whatever a failed "run" left taken down.
#pragma once

#include "ModDialog.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

namespace qm::test {

inline void StartProtocolEditing() {
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitEvents_ProtProcs();
  qm::platform::ResetResponder();
  qm::platform::SetScriptedResponses(true);
  State_StimBase.ExecutingProtocol = false;
  Settings_Setup.ProtShow = true;
}

inline void StopProtocolEditing() {
  // A test that failed while its protocol "ran" must not leave the next one waiting for it.
  State_StimBase.ExecutingProtocol = false;
  qm::ResetRunnerServices();
  Shutdown_ProtDialog();
  ShutdownPool_ProtProcs();
  DialogPtr_ModDialog = nullptr;
  qm::ResetPhotometryPane();
  qm::platform::ResetResponder();
}

}  // namespace qm::test
