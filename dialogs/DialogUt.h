// dialogs/DialogUt.h
// Shared dialog helpers: trace counts (the slots 1 .. 32 under which display, analysis and
// exporters address traces; 33 .. 36 are the trace buffers) and target identifiers.
#pragma once
#include <cstddef>
#include <cstdint>

// Appends the group's number, then "_" and the series' number, "_" and the sweep's number,
// "_" and the trace's trace count, stopping at the first record that is nil.
void AppendTargetID_DialogUt(char* text, int high, void* group, void* series, void* sweep,
                             void* trace);
// The trace count that shows kind and enumerator, else the first free slot (kind 0) whose
// enumerator is the fallback, else -1. Kind 0 with enumerator 32 .. 35 names a trace buffer.
int32_t GetTraceIndex_DialogUt(int32_t kind, int32_t enumerator, int32_t fallback);
// Gives every trace of the sweep without a trace count the first free slot of kind 0.
void AssignDefaultTraceCounts_DialogUt(void* sweep);

// Writes the name of a trace kind and enumerator (menus, lists, labels).
void TcKind_to_String_DialogUt(int32_t kind, int32_t enumerator, char* text, int high);
// The name of menu position p: the trace counts in use, "-", then the trace buffers.
void TraceMenuIndex_to_Name_DialogUt(int32_t p, const char* prefix, char* text, int high);

struct SeriesRecord;
struct SweepRecord;
struct TraceRecord;

// Classifies the trace (kind and enumerator, kept when it has them) and gives it a trace count:
// the slot showing its kind and enumerator, else the free slot for its number, else any free
// slot. A trace that already has a count keeps everything unless force is TRUE; report writes a
// console line for a trace that no slot shows.
void Trace_to_TcKind_DialogUt(SeriesRecord* series, SweepRecord* sweep, TraceRecord* trace,
                              void* stimulation, bool force, bool report);
// The same for a stored trace of the open data file (forced, without report).
void Fill_TcKind_DialogUt(TraceRecord* trace);
// The trace count of the current (current TRUE) or voltage trace of the current amplifier;
// 1 when no slot shows it.
int32_t AmplTrace_to_TraceID_DialogUt(int32_t fallback, bool current);

// ---- AD and DA channel lists ---------------------------------------------------------------
// One fixed layout of entries, so that an entry's position (from 1) names the same channel in
// every window that picks an AD input or a DA output.
struct DialogRecord;

// Fills the AD layout: AD-0 .. AD-15; "-", "off" with either flag ("off" enabled only with
// offEnabled); the rest (virtual, digital, chirp, lock-in, photometry entries) only with full.
void AdcList_DialogUt(DialogRecord* dialog, int32_t item, bool offEnabled, bool full);
// Fills the DA layout: DA-0 .. DA-7; "-", "off" with either flag; with full a separator, the
// digital word (wordEntry), Dig-0 .. Dig-15, then "Clear all" or a test DA entry.
void DacList_DialogUt(DialogRecord* dialog, int32_t item, bool offEnabled, bool full,
                      bool clearAll, bool wordEntry, bool testDA);
// Names the channels after the configuration (monitors, stimulus and trigger outputs).
void UpdateAdcMenu_DialogUt(DialogRecord* dialog, int32_t item, bool redraw, bool plainNames,
                            int32_t amplifierArg);
void UpdateDacMenu_DialogUt(DialogRecord* dialog, int32_t item, bool redraw, bool plainNames,
                            bool triggerName, bool digitalNames, bool wordEntry,
                            int32_t amplifierArg);
// Removes the entries of channels the board does not have.
void CleanAdcMenu_DialogUt(DialogRecord* dialog, int32_t item);
void CleanDacMenu_DialogUt(DialogRecord* dialog, int32_t item, bool disableStimOutputs);
// The entries of optional features, enabled when the feature is configured.
void EnableChirpList_DialogUt(DialogRecord* dialog, int32_t item);
void EnableLockInList_DialogUt(DialogRecord* dialog, int32_t item);
void EnablePhotoList_DialogUt(DialogRecord* dialog, int32_t item);
// A menu selection as an index of the full AD list.
int32_t MenuSelectionToAdcList_DialogUt(int32_t selection);

// ---- the dialogs' look -------------------------------------------------------------------
// The configured interface colours and dialog font, applied to a whole dialog.

using DialogFillProc_DialogUt = void (*)();

// Applies the dialog colours, runs the fill procedure (nullptr: none), then recomputes every
// item's dark-background flag.
void SetColors_DialogUt(DialogRecord* dialog, DialogFillProc_DialogUt fill);
// Sets each item's background colour by its kind ("ButtonRGB", "TextRGB", ...).
void SetDialogColors_DialogUt(DialogRecord* dialog);
// The current dialog's item draws white text when its background is dark (user items keep
// theirs).
void SetInvertFlag_DialogUt(int32_t item);
void SetInvertFlags_DialogUt(DialogRecord* dialog);
// For an open dialog: every item takes "DialogFont" at its size scaled by "DialogFontSize"
// over the template's size, the baseline moved down by half the growth; then the fill.
void SetFont_DialogUt(DialogRecord* dialog, DialogFillProc_DialogUt fill);
// Draw procedures: the item's text, a one-pixel frame and an arrow.
void LeftArrow_DialogUt(int32_t item);
void RightArrow_DialogUt(int32_t item);
void UpArrow_DialogUt(int32_t item);
void DownArrow_DialogUt(int32_t item);
// TRUE for an offscreen item of an open dialog whose two windows exist and draw to the screen.
bool UseOffscreen_DialogUt(DialogRecord* dialog, int32_t item);
// Moves an item of the current dialog out of sight (show FALSE) keeping its width, or back.
void MoveHideIcon_DialogUt(int32_t item, bool show);
// Stores the front dialog's layout file; alerts when the front window is not a dialog.
void StoreFront_DialogUt();

// ---- windows as a whole --------------------------------------------------------------------

// Redraws every open dialog and the notebook.
void UpdateAll_DialogUt();
// The broadcasts a window answers alike: 1 redraws it, 2 sets its colours again (resetColors)
// and redraws, 3 sets the dialog font again (then fill) and redraws, 5 and 6 show or hide the
// window-switch icon of switchItem. TRUE: the broadcast goes on to the next window.
bool AnswerBroadcast_DialogUt(DialogRecord* dialog, int32_t message, DialogFillProc_DialogUt resetColors,
                              DialogFillProc_DialogUt fill, int32_t switchItem);
// The broadcasts of a window of its own, answered alike: none while it is closed; 1 redraws
// it, 2 sets its colours again (colours: its own colours over the standard ones, may be nil)
// and redraws, 3 sets the dialog font again and redraws, 5 and 6 move its "Switch to" list
// (switchItem; 0: the window has none) to shownLeft or hiddenLeft and redraw the list or the
// window. TRUE: the broadcast goes on to the next window.
bool AnswerWindowBroadcast_DialogUt(DialogRecord* dialog, int32_t message,
                                    DialogFillProc_DialogUt colours, int32_t switchItem,
                                    int16_t shownLeft, int16_t hiddenLeft);
// Long operations (exports, printing, loading pools, merging, opening files) enclose their
// work in this pair, so background redraws wait until it is done.
void BlockAsyncUpdates_DialogUt(bool& saved);
void RestoreAsyncUpdates_DialogUt(bool saved);
// Closes the front window, unless a macro is being recorded.
void CloseFront_DialogUt();
// Moves the front dialog to top 64, left 64 keeping its size; else resets the notebook's place.
void ResetFront_DialogUt();
// Iconizes the dialog, bringing the oscilloscope to the front first when it is being closed.
void IconizeDialog_DialogUt(DialogRecord* dialog);
// Lays every item's command-key label over the item in every open dialog; hiding redraws.
void ShowKeys_DialogUt();
void HideKeys_DialogUt();

// ---- the command-key listing -----------------------------------------------------------------
// Every menu key and every dialog item key in the macro-file notation, readable again as a
// macro file of the current version.

// Ends the current console line and writes the listing to the console.
void ListKeys_DialogUt();
// Writes the listing to "<CommonPath><program name>.key"; an existing key file is first moved
// to the first free backup ".k00" .. ".k99" (no backup is ever overwritten).
void SaveKeys_DialogUt();

namespace qm::dialog {
// What the listing needs of the window switcher: the main menu, its first switch entry, the
// function key of a switch entry (0 for none) and a switch target's name. The window switcher
// installs its procedures; by default there is no main menu and so no switch entry.
struct SwitchKeyLinks {
  int16_t (*mainMenu)();
  int16_t (*firstSwitchItem)();
  int32_t (*functionKey)(int16_t item);  // 1 for F1 .. 15 for F15
  void (*appendTarget)(int32_t target, char* text, int high);
};
extern SwitchKeyLinks SwitchKeys;
void ResetSwitchKeys();
}  // namespace qm::dialog

// Module initialisation, in the fixed start-up order.
void InitModule_DialogUt();
