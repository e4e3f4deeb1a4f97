#include "Lumeran.h"

// stub: until Lumeran is built
void InitWindowsPos_Lumeran() {}

// stub: until Lumeran is built
void ScaleAllDialogPos_Lumeran(bool) {}

// stub: until Lumeran is built
bool ProcessSettings_Lumeran(bool) { return true; }

bool CreateAnalysisTree_Lumeran(TreeHandle&) { return false; }
bool AddGroup_Lumeran(GroupRecord*) { return false; }
bool AddSeries_Lumeran(GroupRecord*, SeriesRecord*) { return false; }
