#include "TreeProcs.h"

// stub: until TreeProcs is built
DialogRecord Dialog_TreeProcs = {};

#include "SettingsRecord.h"
#include "SetupProcs.h"

// stub: until TreeProcs is built
void ScaleDialogPos_TreeProcs(bool read) {
  SettingsRecord& s = Settings_Setup;
  ScaleDialogPos_SetupProcs(&Dialog_TreeProcs, read, s.TreeLeft, s.TreeTop, s.TreeWidth,
                            s.TreeHeight, s.TreeShow);
}

// stub: until TreeProcs is built
void FileOpenedOrMerged_TreeProcs() {}
// stub: until TreeProcs is built
void FileClosed_TreeProcs() {}
// stub: until TreeProcs is built
void ShowWindow_TreeProcs() {}
// stub: until TreeProcs is built
void NewSelection_TreeProcs(void*, bool) {}

bool ResetSelection_TreeProcs() {
  // stub: until TreeProcs is built
  return true;
}

// stub: until TreeProcs is built
void InitModules_TreeProcs() {}

// stub: until TreeProcs is built
void Shutdown_TreeProcs() {}

// stub: until TreeProcs is built
void UpdateParameters_TreeProcs() {}

#include "OsciProcs.h"

void ShowSelection_TreeProcs(bool) {
  // stub: until TreeProcs is built (shows the last display again from the file)
  DrawLast_OsciProcs();
}
