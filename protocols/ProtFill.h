#pragma once
// The protocol editor's lists that follow other pools, and the few layout facts other
// protocol modules read.
#include <cstdint>

#include "ProtTree.h"

struct DialogRecord;

namespace qm {
// What the editor's lists ask of the modules above the protocols: whether the Thales link is
// in use (methods) and whether the online analysis offers its assigned pool. Each owner
// installs its entry when it initialises; until then the Thales link is off and there is no
// assigned pool.
struct EditorExtensionHooks {
  bool (*usingThales)();
  bool (*assignedPool)();
};
extern EditorExtensionHooks EditorExtensions;
// Puts every entry back to its default (tests).
void ResetEditorExtensions();
}  // namespace qm

// ---- insert lists and pane labels ----------------------------------------------------------

// The event kind of the insert-list entry at 0-based index (the same for both lists, whatever
// entries the program kind left out); 50 for the title entry, the headings and any index
// outside 2..55.
ProtocolEventKind SelectionToEvent_ProtFill(uint8_t index);
// Enables the insert lists' entries by program kind and configuration (amplifier, Test Vavar,
// LockIn, Korrim, Pemvar) and names the photometry entry after what is configured.
void UpdateEventLists_ProtFill();
// Writes the caption of the current event's kind into the pane label "BackPane"; left alone
// for an Empty event and for unknown kinds. Needs a current event.
void PaneLabel_ProtFill();

// ---- choice lists ----------------------------------------------------------------------------

// Creates every list of the editor window (the list step of its initialisation).
void CreateMenuLists_ProtFill();
// Refreshes the editor's list of stimulation sequences after the sequence pool changed: entry
// n (1..32) names pool sequence n and can be chosen, or reads "pgf-" n and cannot. Left alone
// while a protocol runs or a series is acquired.
void UpdatePgfList_ProtFill();
// The PGF Parameters list takes the ten parameter names of the sequence pool's root.
void UpdatePgfParamList_ProtFill();
// The Set Value target list takes the present names of the ten user parameters.
void UpdateValueList_ProtFill();
// Refreshes the Chain event's protocol list: entry n (1..32) names pool protocol n and can be
// chosen, or reads "Protocol-" n and cannot. Left alone while a protocol runs or a series is
// acquired.
void UpdateProtocolList_ProtFill();
// The highest 0-based channel the IF channel lists offer: the larger of the highest amplifier
// parameter (12) and the number of shown user values − 1.
int32_t MaxIfChanM1_ProtFill();
// The digital-filter pane has one filter row and a trace selector instead of a row per trace
// when more than 16 traces are shown.
bool AlternateDigFilter_ProtFill();

// ---- numeric fields, frame and key items --------------------------------------------------------
// Units, formats, limits and steps of every numeric item of the editor (method panes too).
void FillDragFields_ProtFill();
// The editor's resize procedure: 0 after the window was resized (the items right of the event
// list follow the right edge, those below it the bottom edge; "ProtWidth" and "ProtHeight"
// take the new size), 1 after the event list's font changed (the list is stretched to the
// window's bottom when there is room). Nothing while the window is iconized.
void ResizeProc_ProtFill(int32_t item);
// Applies the colours again and redraws the editor; nothing while it is not open.
void ResetColors_ProtFill();
// Prepares the key items of the Wait and IF panes: a click captures the next key typed.
void FillWaitKeyProcs_ProtFill();

// Titles the editor "Protocol Editor:  " and the protocol file's name (without folder and
// extension) with withFile, else "Protocol Editor"; nothing while the editor is not open.
void SetTitle_ProtFill(bool withFile);

// Defines every item of the protocol editor window (Dialog_ProtDialog): the frame, the
// parameter panes of all event kinds laid over one area, and the status lines; then fits them
// to the stored window size, hides the window switch and applies the colours. The dialog
// framework calls it while it fills the window (again after a failed load of a stored layout).
void FillDialog_ProtFill();
// Moves the editor's items for a window size change from (oldWidth, oldHeight) to (width,
// height): everything right of the event list follows the right edge, the buttons below it
// the bottom edge, and the list stretches.
void MoveItems_ProtFill(int32_t oldWidth, int32_t oldHeight, int32_t width, int32_t height);
// The editor's own item colours, run by the framework after the configured dialog colours.
void CustomColors_ProtFill();

// The electrochemical method panes (square-wave voltammetry, open circuit potential, cyclic
// voltammetry, impedance, Thales impedance) in a host window: pane item n becomes item
// n + offset - 337 of the host. displayOnly shows every value framed instead of editable;
// (originLeft, originBottom) is where the panes stand in the host.
void FillMethodTextFields_ProtFill(DialogRecord* dialog, bool displayOnly, int32_t offset,
                                   int32_t originLeft, int32_t originBottom);
// The popup lists of the method panes.
void CreateMethodLists_ProtFill(DialogRecord* dialog, int32_t offset);
// The numeric formats of the method panes' value items.
void FillMethodDragFields_ProtFill(DialogRecord* dialog, bool displayOnly, int32_t offset);
