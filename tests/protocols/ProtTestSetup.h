// Shared by the protocol tests: every module they touch starts clean.
#pragma once
#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "FileIO.h"
#include "GapFree.h"
#include "ITC.h"
#include "PgfBase.h"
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
