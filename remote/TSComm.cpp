#include "TSComm.h"

#include <string>
#include <string_view>

#include "Amplifier.h"
#include "BatchComm.h"
#include "IOBase.h"
#include "ModDialogLoop.h"
#include "Photometry.h"
#include "RemoteHooks.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSCommIO.h"
#include "TSCommProcs.h"
#include "TermIO.h"

double KeyTimeout_TSComm = 0;
uint16_t LoginKey_TSComm = 0;
int32_t TargetConnection_TSComm = 0;
bool ShutdownDone_TSComm = false;

namespace {

// The end-of-communication handler ran during the current batch step.
bool endHandled_ = false;

// Set while the program requires a login that has not been given; the program's command set
// then answers every line itself.
bool NoLogin() { return State_StimBase.RemoteFlag; }

void EndOfCommunication() {
  if (!NoLogin()) State_StimBase.BatchActive = false;
  endHandled_ = true;
  ImagingTerminated_Photometry();
}

void ShutdownProgram() {
  if (NoLogin()) return;
  // Shutdown ends the communication too; its handler has run for that already.
  if (!endHandled_) EndOfCommunication();
  ShutdownDone_TSComm = true;
  qm::ProgramEnd();
}

}  // namespace

namespace qm {
ProgramEndProc ProgramEnd = Terminate_ModDialogLoop;
void SetProgramEnd(ProgramEndProc end) { ProgramEnd = end != nullptr ? end : Terminate_ModDialogLoop; }
void ResetProgramEnd() { ProgramEnd = Terminate_ModDialogLoop; }
}  // namespace qm

void InitModules_TSComm() {
  KeyTimeout_TSComm = 0;
  LoginKey_TSComm = 0;
  TargetConnection_TSComm = 0;
  ShutdownDone_TSComm = false;
  endHandled_ = false;
  InitModule_BatchComm();
  InitModule_TSCommIO();
  InitModule_TSCommProcs();
  // The lower layers reach the channel through these.
  qm::InstallBatchHooks();
}

bool Startup_TSComm() {
  SettingsRecord& s = Settings_Setup;
  KeyTimeout_TSComm = 0;
  if (!s.BatchCommPolling) {
    s.BatchCommAddresses = 0;
    s.BatchCommTarget = 0;
  } else if (s.BatchCommKind == 2) {
    s.BatchCommTarget = 0;
  } else if (s.BatchCommTarget == 0) {
    s.BatchCommTarget = 1;
  }
  const bool sender = s.BatchCommKind == 2;
  // The files lie in the batch folder (its text is put directly in front of their names), or
  // in the application's folder.
  char folder[256] = "";
  Assign_Strings(folder, s.BatchCommPath);
  if (folder[0] == 0) Assign_Strings(folder, ApplHomePath_StimBase[0] != 0 ? ApplHomePath_StimBase
                                                                           : DefaultDir_IOBase);
  Assign_Strings(InFile_BatchComm, folder);
  Concat_Strings(InFile_BatchComm, sender ? "ZorvBatch.Out" : "ZorvBatch.In");
  Assign_Strings(OutFile_BatchComm, folder);
  Concat_Strings(OutFile_BatchComm, sender ? "ZorvBatch.In" : "ZorvBatch.Out");
  const int32_t connections = int32_t(s.BatchCommAddresses) + 1;
  int32_t region = sender ? 0 : int32_t(s.BatchCommTarget) - 1;
  if (connections == 1) region = 0;
  TargetConnection_TSComm = region;
  const bool ok = Startup_BatchComm(sender, s.BatchCommPolling, connections, region);
  std::string line;
  if (ok) {
    line = "Batch processing started as ";
    line += sender ? "sender" : "receiver";
    if (s.BatchCommPolling) line += ", polling";
    if (connections > 1) {
      line += ", connections = " + std::to_string(connections);
      line += ", target = " + std::to_string(region + 1);
    }
    line += ".";
  } else {
    line = "Batch processing failed to start.";
  }
  WriteLine_TermIO(line);
  return ok;
}

void Activate_TSComm() {
  if (Settings_Setup.BatchCommKind != 0) {
    State_StimBase.BatchActive = true;
    if (Startup_TSComm()) (void)Process_TSComm();
  } else {
    Close_TSComm();
    WriteLine_TermIO("Batch processing stopped.");
  }
  UpdateBatchComm_Amplifier();
  WriteLn_TermIO();
}

void Close_TSComm() {
  Shutdown_BatchComm();
  State_StimBase.BatchActive = false;
}

bool Process_TSComm() {
  if (UpdateFilePending_TSCommIO) UpdateDataFile_TSCommIO();
  if (CloseFilePending_TSCommIO) CloseDataFile_TSCommIO();
  endHandled_ = false;
  return Process_BatchComm(Process_TSCommands, ShutdownProgram, EndOfCommunication);
}

bool Running_TSComm() { return Running_BatchComm(); }

// stub: until TSComm is built (its command set); every word is left to the transport commands.
bool Process_TSCommands() { return false; }
