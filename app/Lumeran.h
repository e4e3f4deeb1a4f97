// app/Lumeran.h
// The link to the analysis program (program kind 1) and its fit windows. No analysis program
// is linked into this one: every procedure gives the fixed answer that means "no link", so
// nothing is added to the data tree, no menu or window appears, and the analysis program
// cannot complete its start-up.
#pragma once
#include <cstdint>

struct TreeHandle;
struct GroupRecord;
struct SeriesRecord;

void Body_Lumeran();

// Window switch entries of the fit windows: none are added.
void AddFitConfig_Lumeran(int32_t& entries);
void AddTraceFit_Lumeran(int32_t& entries);

// The data tree lost an empty sweep, series or group (indices from 0).
void DeleteSweep_Lumeran(int32_t group, int32_t series, int32_t sweep);
void DeleteSeries_Lumeran(int32_t group, int32_t series);
void DeleteGroup_Lumeran(GroupRecord* group);

// The linked analysis program's tree: there is none, so each gives FALSE (the tree operation
// that asked then fails).
bool CreateAnalysisTree_Lumeran(TreeHandle& handle);
bool AddGroup_Lumeran(GroupRecord* group);
bool AddSeries_Lumeran(GroupRecord* group, SeriesRecord* series);
bool OpenAnalFile_Lumeran(const char* fileName, int high);

void Select_Lumeran();
void StoreAnalysis_Lumeran();
void UpdateMenu_Lumeran();
// TRUE: the menu installation goes on (no menu is added).
bool InstallMenu_Lumeran();
// FALSE: the analysis link cannot start.
bool Initialize_Lumeran();

// Default window places of the analysis link's windows.
void InitWindowsPos_Lumeran();
// Reads or scales the places of the analysis link's windows.
void ScaleAllDialogPos_Lumeran(bool read);
// Its section of the configuration file: no lines; TRUE.
bool ProcessSettings_Lumeran(bool toDisk);

void PeriodicTask_Lumeran();
void InitModule_Lumeran();
void Shutdown_Lumeran();
