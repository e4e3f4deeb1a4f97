#include "ShowPulsed.h"

// stub: until ShowPulsed is built
DialogRecord Dialog_ShowPulsed = {};

#include "SettingsRecord.h"
#include "SetupFile.h"
#include "WindowsHooks.h"

// stub: until ShowPulsed is built; the flags are kept as they were read. Files of version 933
// or less hold an older layout of the flags that only the window itself can convert: their
// flags are not carried over.
bool ProcessSettings_ShowPulsed(bool toDisk) {
  const int32_t v = Settings_Setup.FileVersion < 0 ? -Settings_Setup.FileVersion
                                                   : Settings_Setup.FileVersion;
  if (!toDisk && v <= 933) return qm::KeepSectionLines("ShowPulsed", {}, nullptr);
  return qm::KeepSectionLines("ShowPulsed", {}, "WriteFlags");
}

// stub: until ShowPulsed is built
void NewFileOpened_ShowPulsed() {}
// stub: until ShowPulsed is built
void TargetReset_ShowPulsed() {}

// stub: until ShowPulsed is built
void InitModule_ShowPulsed() { qm::InstallParamsWindowHooks(); }

// stub: until ShowPulsed is built
void Shutdown_ShowPulsed() {}

// stub: until ShowPulsed is built
bool Initialize_ShowPulsed() {
  return true;
}

// stub: until ShowPulsed is built; the parameters window shows no target yet.
void Target_ShowPulsed(TreeHandle*, void*, void*, void*, void*, int32_t) {}

// stub: until ShowPulsed is built; no level's output is switched on yet.
void RootInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until ShowPulsed is built
void GroupInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until ShowPulsed is built
void SeriesInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until ShowPulsed is built
void SweepInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
// stub: until ShowPulsed is built
void TraceInfo_ShowPulsed(void*, void*, void*, void*, void*) {}
