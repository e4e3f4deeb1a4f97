#pragma once
// The protocol editor's lists that follow other pools, and the few layout facts other
// protocol modules read.
#include <cstdint>

struct DialogRecord;

// Refreshes the editor's list of stimulation sequences after the sequence pool changed.
void UpdatePgfList_ProtFill();
// Refills the editor's list of the user value names from "ValueName".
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
