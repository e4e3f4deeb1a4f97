#include "TreeProcs.h"

#include "TermIO.h"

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

// stub: until TreeProcs is built
void ShowTarget_TreeProcs() {}

// stub: until TreeProcs is built
void DeleteIt_TreeProcs() {}

// stub: until TreeProcs is built
void ZeroOffset_TreeProcs() {}

// stub: until TreeProcs is built
void AverageSweep_TreeProcs() {}

// stub: until TreeProcs is built
void AverageSeries_TreeProcs() {}

// stub: until TreeProcs is built
void Duplicate_TreeProcs() {}

// stub: until TreeProcs is built
void Compress_TreeProcs() {}

// stub: until TreeProcs is built
void Collapse_TreeProcs() {}

// stub: until TreeProcs is built
bool TargetHasMarks_TreeProcs() {
  WriteLine_TermIO("There are no Marked Targets in the Replay Tree! ");
  return false;
}

// stub: until TreeProcs is built
void ImportTrace_TreeProcs(int32_t kind) {
  (void)kind;
}

// stub: until TreeProcs is built
void ExportTrace_TreeProcs(int32_t kind) {
  (void)kind;
}

// stub: until TreeProcs is built
void UpdateTreeWindow_TreeProcs() {}

// stub: until TreeProcs is built
bool Initialize_TreeProcs() {
  return true;
}

// stub: until TreeProcs is built
void BringToFront_TreeProcs() {}
