#pragma once
#include <cstdint>

#include "ModDialog.h"

struct TraceRecord;

extern DialogRecord Dialog_OsciDialog;

// Item numbers of the oscilloscope window that other modules touch.
constexpr int32_t OsciWindowItem_OsciDialog = 6;   // "OsciWindow": the drawing area
constexpr int32_t StatisticsItem_OsciDialog = 11;  // "Statistics"
constexpr int32_t FreezeItem_OsciDialog = 12;      // "Freeze"
constexpr int32_t XminItem_OsciDialog = 27;        // "Xmin"
constexpr int32_t XmaxItem_OsciDialog = 28;        // "Xmax"
constexpr int32_t PageItem_OsciDialog = 31;        // "Page"

// Adapts the oscilloscope's per-trace settings to the multi-channel setting.
void HandleMultiChannels_OsciDialog();
// The window is open and its "Freeze" switch is on: the display engine then draws nothing.
bool Frozen_OsciDialog();
// Sets the window title from the data file and the series (nil: the file alone).
void SetTitle_OsciDialog(void* series);
// The scale index the Y controls edit (the trace selected in the window).
int32_t SelectedIndex_OsciDialog();

// Module initialisation, in the fixed start-up order.
void InitModule_OsciDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_OsciDialog();
