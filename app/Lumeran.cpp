// app/Lumeran.cpp
#include "Lumeran.h"
#include "FileSetLink.h"

namespace {
bool bodyDone = false;
}

void Body_Lumeran() {
  if (bodyDone) return;
  bodyDone = true;
}

// The entry count comes in by reference and is left as it was, so a caller's running total does
// not move.
void AddFitConfig_Lumeran(int32_t&) {}
void AddTraceFit_Lumeran(int32_t&) {}

void DeleteSweep_Lumeran(int32_t, int32_t, int32_t) {}
void DeleteSeries_Lumeran(int32_t, int32_t) {}
void DeleteGroup_Lumeran(GroupRecord*) {}

// The handle is not written, so after FALSE a caller must not expect a tree in it.
bool CreateAnalysisTree_Lumeran(TreeHandle&) { return false; }
bool AddGroup_Lumeran(GroupRecord*) { return false; }
bool AddSeries_Lumeran(GroupRecord*, SeriesRecord*) { return false; }
bool OpenAnalFile_Lumeran(const char*, int) { return false; }

void Select_Lumeran() {}
void StoreAnalysis_Lumeran() {}
void UpdateMenu_Lumeran() {}
// Unlike Initialize_Lumeran, this reports success, since having no menu to add is no failure.
bool InstallMenu_Lumeran() { return true; }
bool Initialize_Lumeran() { return false; }

void InitWindowsPos_Lumeran() {}
void ScaleAllDialogPos_Lumeran(bool) {}
bool ProcessSettings_Lumeran(bool) { return true; }

void PeriodicTask_Lumeran() {}
void InitModule_Lumeran() {
  // The data file controller grows and stores the analysis program's tree through these.
  qm::FileSet.createAnalysisTree = CreateAnalysisTree_Lumeran;
  // From here on, adding a group through this hook yields FALSE, whereas the storeAnalysis hook
  // returns nothing and so reports no failure.
  qm::FileSet.addAnalysisGroup = AddGroup_Lumeran;
  qm::FileSet.addAnalysisSeries = AddSeries_Lumeran;
  qm::FileSet.storeAnalysis = StoreAnalysis_Lumeran;
}
void Shutdown_Lumeran() {}
