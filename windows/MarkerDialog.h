// windows/MarkerDialog.h
// The "Markers" window: adds markers to the open data file by hand, shows one selected marker
// with its text, trace and time, edits, steps through and deletes them, and lists them to the
// notebook or the clipboard. AddMarker_MarkerDialog is the one entry through which protocols,
// batch commands and the solution changer add markers too.
#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_MarkerDialog;

// Adds a marker in time order; index receives its 0-based place, error (high = its highest
// index) the reason when it fails. The window keeps showing the marker it showed.
bool AddMarker_MarkerDialog(uint8_t kind, int32_t number, double time, const char* text,
                            int high, int32_t& index, char* error, int errorHigh);

// Resets the markers window after a file change.
void Reset_MarkerDialog();

// Module initialisation, in the fixed start-up order; installs the runner's marker service.
void InitModule_MarkerDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_MarkerDialog();

// Creates the window ("MarkerShow" shows it); TRUE at once when it exists.
bool Initialize_MarkerDialog();

namespace qm::markers {
// The window's size.
constexpr int16_t kWidth = 374, kHeight = 168;
// Item numbers, for tests and macros.
enum Item : int32_t {
  kNewMarker = 1, kNewTrace, kNewTraceH, kNewGetTime, kNewTime, kNewTimeH, kNewText, kNewTextH,
  kNextMarker, kPrevMarker, kOldTrace, kOldTraceH, kOldTime, kOldTimeH, kOldText, kOldMarkerIndex,
  kOldTextH, kDeleteMarker, kSweepToMarker, kMarkerToSweep, kListMarkers, kWindowSwitch,
  kNewMarkerH, kOldMarkerH
};
// The selected index (-1 none), the new-marker text and the selected marker's text.
int32_t Selected();
char* NewText();
char* OldText();
// The handlers as the window runs them.
void Add();
void FromSweep();
void Previous();
void Next();
void Delete();
void Change();
void ShowSweep();
void ShowMarker();
void List();
void Copy();
void Select(int32_t n);
}  // namespace qm::markers
