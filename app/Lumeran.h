#pragma once

// Default window places of the analysis link's windows.
void InitWindowsPos_Lumeran();
// Reads or scales the places of the analysis link's windows.
void ScaleAllDialogPos_Lumeran(bool read);

// Its section of the configuration file: no lines.
bool ProcessSettings_Lumeran(bool toDisk);

struct TreeHandle;
struct GroupRecord;
struct SeriesRecord;
// The linked analysis program's tree: this program has none, so each gives FALSE.
bool CreateAnalysisTree_Lumeran(TreeHandle& handle);
bool AddGroup_Lumeran(GroupRecord* group);
bool AddSeries_Lumeran(GroupRecord* group, SeriesRecord* series);
