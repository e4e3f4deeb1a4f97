#include "SolChanger.h"

// stub: until SolChanger is built
DialogRecord Dialog_SolChanger = {};

#include "SetupFile.h"

// stub: until SolChanger is built; the section's lines are kept as they were read.
bool ProcessSettings_SolChanger(bool) {
  return qm::KeepSectionLines("SolChanger", {}, "SolChanger_");
}

// stub: until SolChanger is built
void InitModule_SolChanger() {}

// stub: until SolChanger is built
void Shutdown_SolChanger() {}

// stub: until SolChanger is built
bool Initialize_SolChanger() {
  return true;
}

// stub: until SolChanger is built
void ToFront_SolChanger() {}

// stub: until SolChanger is built
void UpdateSolutionMenus_SolChanger() {}
