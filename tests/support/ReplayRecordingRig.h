#pragma once
// The modules a replay test needs to record sweeps through the sweep road and show them:
// the acquisition on the simulated board, the replay display, the oscilloscope, and a stimulus
// pool. The test sets the program's settings before StartReplayRecording and restores them
// after StopReplayRecording.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "CheckStim.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "Display.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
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

// A trace's stored samples, read from the file without disturbing what the trace holds in
// memory: none for a trace without points, a single NaN (equal to nothing) when they cannot be
// read.
inline std::vector<float> StoredSamples(TraceRecord* trace, BufferHandle heap) {
  std::vector<float> v;
  if (trace->DataPoints <= 0) return v;
  void* const keep = trace->DataBuffer;
  const int32_t kept = trace->LoadedPoints, first = trace->FirstLoadedPoint;
  BufferHandle keepHeap = trace->DataHeap;
  trace->DataBuffer = nullptr;
  trace->DataHeap = nullptr;
  if (LoadRawTrace_DataFile(GetParent_Tree(trace), trace, heap, trace->DataPoints, 0, true,
                            false) &&
      trace->DataBuffer) {
    auto* f = static_cast<float*>(trace->DataBuffer);
    v.assign(f, f + trace->LoadedPoints);
  } else {
    v.assign(1, NAN);
  }
  DeallocateTrace_DataFile(trace);
  trace->DataBuffer = keep;
  trace->DataHeap = keepHeap;
  trace->LoadedPoints = kept;
  trace->FirstLoadedPoint = first;
  return v;
}

// The data file modules, the sweep road's state in `scratch` and the settings a replay test
// records with: the program's defaults, the oscilloscope and the tree window at fixed places,
// sweeps traced, the display's x range as the program starts with it (starting a series copies
// it into the settings, and an empty range leaves no page to read the file's samples into).
inline void PrepareReplayRecording(std::vector<uint8_t>& scratch, const char* heap,
                                   bool subtractLeak) {
  qm::test::InitDataFileModules();
  InitModule_StimFile();
  InitModule_TraceBuffer();
  qm::platform::SetScriptedResponses(true);
  qm::test::ResetSweepRoadState(scratch, heap);
  State_StimBase.DisplayStartTime = 0;
  State_StimBase.DisplayEndTime = 1;
  State_StimBase.ShowAlerts = false;
  InitSettings_SetupProcs(false);
  qm::test::DataFileSettings(false, 32);
  SettingsRecord& s = Settings_Setup;
  s.ADBoard = 1;
  s.SubtractLeak = subtractLeak;
  s.MinWaitTime = 0.1;
  s.OsciLeft = 20;
  s.OsciTop = 40;
  s.OsciWidth = 425;
  s.OsciHeight = 307;
  s.OsciShow = true;
  s.StartTime = 0;
  s.EndTime = 1;
  s.TreeLeft = 460;
  s.TreeTop = 40;
  s.TreeWidth = 440;
  s.TreeHeight = 300;
  s.TreeShow = true;
  s.LowShow = 0;
  s.HighShow = 4;
  s.Tracing = SweepLevel_Pulsed;
}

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

// DA-0 / AD-0 at 1 ms: 10 ms at 0 V, 20 ms at 0.2 V rising by `step` V per sweep, 10 ms at
// 0 V, without leak pulses.
inline StimulationRecord* StepsStimulus(TreePtr pool, void* poolRoot, int32_t sweeps,
                                        double step) {
  StimulationRecord* s = GenDefStimulus_PgfPool(pool, poolRoot, "Steps");
  s->SampleInterval = 1e-3;
  s->NumberSweeps = sweeps;
  s->NumberLeaks = 0;
  s->SweepInterval = 0;
  s->Valid = true;
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
  c->LeakStoreMode = 0;
  c->LeakOn = false;
  const double durations[3] = {0.01, 0.02, 0.01};
  for (int k = 1; k <= 3; ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
    g->Duration = durations[k - 1];
    g->Voltage = k == 2 ? 0.2 : 0.0;
    g->VIncMode = IncrementMode::Increase;
    g->DeltaVIncrement = k == 2 ? step : 0.0;
    g->DeltaVFactor = 1.0;
    g->TIncMode = IncrementMode::Increase;
    g->DeltaTIncrement = 0;
    g->DeltaTFactor = 1.0;
  }
  ComputeChannelIsFixed_CheckStim(s, c);
  return s;
}

// One series of `s` recorded on the demo rig into the last group; the road is reset after it
// so that the next series starts afresh. FALSE when a set-up, start or resumption failed.
inline bool RecordDemoSeries(StimulationRecord* s) {
  SweepRoadRig road;
  SweepRoadRig::Options o;
  o.demo = true;
  const SweepRoadRig::Result r = road.Run(s, o);
  AqDescr_StimRun = {};
  qm::ResetSweepRoad();
  return !r.setupFailed && !r.stepFailed;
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
