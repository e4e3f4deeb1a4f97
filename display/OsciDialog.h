#pragma once
// The oscilloscope window: the drawing area the display engine draws into and the controls of
// what is drawn and how (freeze, wipe and repaint, overlays, the trace whose scaling, colour and
// filter are edited, Y and X scaling, pages, the pointer modes of the cursors), the statistics
// line and the title.
#include <cstdint>

#include "ModDialog.h"

struct TraceRecord;

extern DialogRecord Dialog_OsciDialog;
// The trace whose scaling, colour and filter the Y controls edit: 1 .. 32 a trace count,
// 33 .. 36 a trace buffer.
extern int32_t SelectedTrace_OsciDialog;

// Item numbers of the oscilloscope window that other modules touch.
constexpr int32_t OsciWindowItem_OsciDialog = 6;   // "OsciWindow": the drawing area
constexpr int32_t StatisticsItem_OsciDialog = 11;  // "Statistics"
constexpr int32_t FreezeItem_OsciDialog = 12;      // "Freeze"
constexpr int32_t XminItem_OsciDialog = 27;        // "Xmin"
constexpr int32_t XmaxItem_OsciDialog = 28;        // "Xmax"
constexpr int32_t PageItem_OsciDialog = 31;        // "Page"

// Creates the window; FALSE (with an alert) when it cannot be made.
bool Initialize_OsciDialog();
// Module initialisation, in the fixed start-up order.
void InitModule_OsciDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_OsciDialog();

// The window is open and its "Freeze" switch is on: the display engine then draws nothing.
bool Frozen_OsciDialog();
void Freeze_OsciDialog();
// Ends the frozen state: the display is erased and, with redraw, drawn again from the file.
void Unfreeze_OsciDialog(bool redraw);

// The statistics line: group, series and sweep numbers as far as given, the trace count of the
// trace in brackets, and " of " count (a number of sweeps) when a sweep is given and count > 0.
void UpdateStatistics_OsciDialog(void* group, void* series, void* sweep, TraceRecord* trace,
                                 int32_t count);
// Sets the window title from the data file and the series (nil: the file alone).
void SetTitle_OsciDialog(void* series);
// Appends the time of day of a program time, with milliseconds.
void ConcatTime_OsciDialog(char* text, int high, double time);

// Pointer modes of the cursors.
void CursorsOff_OsciDialog();
void SetCursors_OsciDialog();
void SetMeasure_OsciDialog();

// The scale index the Y controls edit: the selected trace, or 0 while two or more channels
// share the display in bands.
int32_t SelectedIndex_OsciDialog();
// Brings the drawing area up to date.
void UpdateWindow_OsciDialog();
// Restores the chain of the overlay settings and redraws their switches.
void UpdateOverlays_OsciDialog();

// Scaling configuration after a change of the settings.
void HandleMultiChannels_OsciDialog();
void ConfigureFreezeZero_OsciDialog();
void ConfigureFixedYScale_OsciDialog();
void ConfigureTrace_OsciDialog();
void ConfigureXWidth_OsciDialog();
