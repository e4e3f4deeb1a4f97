#pragma once
// The modules a replay test needs to record sweeps through the sweep road and show them:
// the acquisition on the simulated board, the replay display, the oscilloscope, and a stimulus
// pool. The test sets the program's settings before StartReplayRecording and restores them
// after StopReplayRecording.
#include <cstddef>

#include "CursorUt.h"
#include "Display.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "PgfPool.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "TempBuffer.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace qm::test {

// FALSE when the oscilloscope cannot be set up.
template <size_t N>
bool StartReplayRecording(const char (&poolName)[N], TreePtr& pool, void*& poolRoot) {
  InitModule_StimRun();
  InitModule_ITCBase();
  InitModule_ITC();
  NumberAdcChannels_ITCBase = 8;
  NumberDacChannels_ITCBase = 4;
  InitModule_Display();
  InitModule_CursorUt();
  qm::SetupTraceBuffers();
  OnlineFunction_OnlineBase = nullptr;
  pool = Define_Tree(poolName, Levels_Stim, RamSizes_Stim, FileSizes_StimFile, FileToRam_StimFile,
                     RamToFile_StimFile, RecordInit_StimFile);
  poolRoot = Create_Tree(pool, nullptr);
  FillDefaultRoot_PgfPool(poolRoot);
  InitModules_TreeProcs();  // the sweep road shows each sweep through the replay display
  InitModule_OsciDialog();
  return Initialize_OsciDialog();
}

inline void StopReplayRecording(TreePtr pool) {
  AqDescr_StimRun = {};
  qm::ResetSweepRoad();
  Shutdown_TreeDialog();
  InitModule_TreeDialog();
  Shutdown_OsciDialog();
  InitModule_OsciDialog();
  CloseFiles_FileIO(false);
  Shutdown_ITC();
  Shutdown_StimRun();
  Shutdown_TempBuffer();
  if (State_StimBase.CurrTree) DeleteTrees_TreeTools(*State_StimBase.CurrTree);
  PgfPoolRoot_PgfBase = nullptr;
  Shutdown_Tree(pool);
  State_StimBase = {};
}

}  // namespace qm::test
