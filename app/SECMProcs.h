// app/SECMProcs.h
// The link to the Korrim scanning electrochemical microscope. The scanning extension is not
// part of this program: every procedure gives the fixed answer that means "no extension", and
// the setting SECM stays FALSE.
#pragma once
#include <cstdint>

#include "SECMFiles.h"

struct DialogRecord;
struct ProtocolEventRecord;
struct SeriesRecord;
struct TraceRecord;

// Scan parameters: cleared at initialisation, otherwise unused.
extern ScanParams ScanParams_SECMProcs;

void Body_SECMProcs();

// FALSE: the protocol editor leaves out its focus-axis item.
bool HasFocusAxis_SECMProcs();
void ProtocolStart_SECMProcs();
void ProtocolStop_SECMProcs();
// Default settings of the scanning extension.
void SetInitSettings_SECMProcs();
// Its section of the configuration file: no lines; TRUE.
bool ProcessSettings_SECMProcs(bool toDisk);
void ShowTraceParams_SECMProcs(const TraceRecord* first, const TraceRecord* second);
// The result of a scanning event of a protocol: FALSE.
bool SECM_Event_SECMProcs(ProtocolEventRecord* event);
// Adds no scan names to the protocol editor's list.
void SECM_AddScanList_SECMProcs(DialogRecord* dialog, int32_t item);
void PeriodicTask_SECMProcs();
void AppendMenu_SECMProcs();
void AbortExecution_SECMProcs();
void GetSeriesParam_SECMProcs(SeriesRecord* series);
// A scan parameter (index 0 to 2) for a new sweep: FALSE, nothing written.
bool GetParam_SECMProcs(int32_t index, double& value);
// Reads or scales the places of the scanning extension's windows.
void ScaleAllDialogPos_SECMProcs(bool read);
// Start-up: switches the extension off; TRUE.
bool InitDialog_SECMProcs();
// The user switched the extension on: it stays off, with "Not implemented in this version.".
void Activate_SECMProcs();
void Deactivate_SECMProcs();
void Stop_SECMProcs();
void InitAllModules_SECMProcs();
void Shutdown_SECMProcs();
