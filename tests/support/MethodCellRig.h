#pragma once
// What the tests of the electrochemical methods share: an analysis pool of their own in the
// online module's place, its methods found by name, and the simulated ITC-18 with the Randles
// cell scaled as the method tests read it (the DA drives the cell at a tenth of its volts, AD-0
// reads the current monitor at 10 V/mA, AD-4 the potential monitor at ten times the cell's
// potential), online analysis on with room for the runs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "ITC.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineTree.h"
#include "ProgramScript.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "Tree.h"

namespace qm::test {

// A new analysis pool named `name` with the default root, installed as the online module's.
template <std::size_t N>
TreePtr MakeAnalysisPool(const char (&name)[N]) {
  TreePtr pool = Define_Tree(name, Levels_OnlineTree, RamSizes_OnlineTree, FileSizes_OnlineFile,
                             FileToRam_OnlineFile, RamToFile_OnlineFile, RecordInit_OnlineFile);
  if (pool == nullptr) return nullptr;
  auto* root = static_cast<AnalysisRootRecord*>(Create_Tree(pool, nullptr));
  FillDefaultRoot_OnlineProcs(root);
  OnlinePool_OnlineBase = pool;
  OnlineRoot_OnlineBase = root;
  return pool;
}

// Takes the pool out of the online module's place and frees it.
inline void DropAnalysisPool(TreePtr& pool) {
  OnlinePool_OnlineBase = nullptr;
  OnlineRoot_OnlineBase = nullptr;
  OnlineMethod_OnlineBase = nullptr;
  OnlineFunction_OnlineBase = nullptr;
  if (pool) Shutdown_Tree(pool);
  pool = nullptr;
}

// The method of the online module's pool with that name; nullptr when there is none.
inline AnalysisMethodRecord* AnalysisMethodNamed(const char* name) {
  AnalysisMethodRecord* m = nullptr;
  int32_t index = 0;
  NameToMethod_OnlineDialog(name, int(std::strlen(name)) - 1, OnlineRoot_OnlineBase, m, index);
  return m;
}

// Opens the simulated ITC-18 with the Randles cell on the test's clock and scales it for the
// method tests.
inline void OpenRandlesCell(qm::platform::ManualSimClock& clock) {
  {
    ScopedEnv sim{"QUELLMAR_SIM", "randles,quiet"};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }
  Settings_Setup.DacTheo[0].ScaleMode = 0;
  Settings_Setup.DacTheo[0].Factor = 10;
  Settings_Setup.VoltageIn = 4;
  for (const auto& [adc, factor] : {std::pair{0, 1e-4}, std::pair{4, 0.1}}) {
    IO_Digitizer.Adc[adc].Factor = factor;
    ParamDescriptor& scale = Settings_Setup.AdcTheo[adc];
    scale.Source = 16;
    scale.Value = scale.EnteredValue = factor;
    scale.Offset = 0;
  }
  Settings_Setup.OnlineControl = 0;
  Settings_Setup.OnlineResults = 32;
  Settings_Setup.OnlineSweeps = 1024;
  Settings_Setup.OnlineMaxSwp = 100;
}

}  // namespace qm::test
