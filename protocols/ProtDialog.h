#pragma once
#include <cstddef>
#include <cstdint>

#include "ModDialog.h"

struct ProtocolEventRecord;

extern DialogRecord Dialog_ProtDialog;

namespace qm {
// The editor's protocol name field ("Name") shows this name.
void ShowProtocolName(const char* name, int high);
template <std::size_t N> void ShowProtocolName(const char (&name)[N]) {
  ShowProtocolName(name, int(N) - 1);
}
const char* ShownProtocolName();
// The editor's result line ("IfResult", 80 characters) takes this text and shows it.
void SetResultLine(const char* text, int high);
const char* ResultLine();
// One of the six protocol buttons (1..6): its title, whether it is marked, the pool number
// shown beside it.
struct ProtButtonView {
  char Title[32];
  bool Marked;
  int32_t Number;
};
ProtButtonView& ProtButton(int32_t i);
// Shows the six views on the editor's protocol buttons (redraw: at once).
void ShowProtButtons(bool redraw);

// What the editor's record switch needs of the macro module above: switching the recording
// (on, the procedure that receives each recorded action, the procedures told when it starts
// and ends, the stop window's macro name and its stop item) and the text of one action. The
// macro module installs them when it initialises; by default nothing is recorded and no
// action has a text.
struct MacroRecorderLinks {
  void (*setRecordMode)(bool on, bool (*notify)(const MacroItem& item), void (*update)(),
                        void (*relative)(), const char* stopWindow, int high, int32_t stopItem);
  bool (*itemToText)(const MacroItem& item, char* line, int high);
};
extern MacroRecorderLinks MacroRecorder;
void ResetMacroRecorder();

// What the photometry pane asks of the photometry module above: whether the light source has
// a resting wavelength, a shutter and a speed setting, and the unit of its wavelength values.
// The photometry module installs them when it initialises; until then there is no device: no
// resting wavelength, no shutter, no speed and an empty unit.
struct PhotometryPaneHooks {
  bool (*hasResting)();
  bool (*hasShutter)();
  bool (*hasSpeed)();
  void (*unit)(char* unit, int high);
};
extern PhotometryPaneHooks PhotometryPane;
void ResetPhotometryPane();

// The electrochemical methods bind their parameter items of the editor (the methods layer
// installs it; without it those items keep the editor's own event-changed procedure).
extern void (*BindEditorMethodItems)();
}  // namespace qm

// Module initialisation, in the fixed start-up order.
void InitModules_ProtDialog();

// Ends the editor window (in the fixed order at exit); harmless when nothing was built. The
// protocol pool stays: a window built again shows it.
void Shutdown_ProtDialog();

// Appends an annotation (5), Beep (6) or Command (18) event after the current event, with the
// text (at most 79 characters; a Beep takes none), makes it current and marks the pool
// modified. Without newEvent a current Command event whose text is still empty takes the text
// instead. A Command with an empty text changes nothing (TRUE); any other kind is refused with
// an alert. FALSE when the event cannot be made.
bool AppendEvent_ProtDialog(uint8_t kind, const char* text, int high, bool newEvent = true);
// Shows the current event in the parameter area: the pane of its kind, its items bound to the
// event's fields and shown or enabled by the event's values, the program kind and the
// configuration, its delay and skip items and its "Blocking"/"Non-blocking" label. While a
// protocol executes with "WriteEvents" off only "Running ..." shows. With redraw FALSE the
// items are set but not drawn.
void UpdateEvents_ProtDialog(bool redraw);
// The method panes of a host window (made by FillMethodTextFields_ProtFill with `offset`) show
// the parameters of a method event: its value items are bound to the event's fields.
void BindMethodPanes_ProtDialog(DialogRecord* dialog, int32_t offset, ProtocolEventRecord& event);
// Once the window exists: "AmplBoard" only with several amplifiers, the amplifier and probe
// entries that exist, the digital output lists; nothing while the editor is not open.
void EnableZorvItems_ProtDialog();
// "AmplMode": a new recording mode; a change between current clamp and voltage clamp zeroes
// the holding value and relabels the holding items.
void DoAmplMode_ProtDialog();
// "TBufSource": the list shows the shown traces, a separator and the four trace buffers; the
// event keeps a trace as its index and buffer n as 31 + n.
void DoTBufSource_ProtDialog();
void UpdateTBufSource_ProtDialog();
// Recomputes the event list's lines scrolled to the current event (redraws nothing itself):
// as many lines as fit into "List" (at least 2), the current event in view with a line of
// context above it when the list moves, and "Frame" on its line. While the editor cannot be
// drawn only the positions follow (the list counts every event, from the first).
void UpdateEventList_ProtDialog();
// The event list's text: the visible lines, each ended by a line feed.
const char* EventListText_ProtDialog();
// Whether the editor's item may run now: refused (with an alert line) while a protocol
// executes, except "Step", "WriteEvents", "Relative" and the window switch, and for items that
// change the pool while it is read-only; an allowed change marks the pool modified. Items that
// are hidden, disabled or not executable are refused silently.
bool EditAllowed_ProtDialog(int32_t item);

// The editor's record switch ("RecordMacro", reading "Stop Recording" while on): while on, every item action and menu selection of the user is
// written to the console and appended to the current protocol as a command event. Refused
// (FALSE, an alert line) for a read-only protocol and while a protocol runs.
bool SetMacroRecordMode_ProtDialog(bool on);
// Refreshes "ToggleRelative" when relative mode changed (enabled only while recording).
void UpdateRelative_ProtDialog();
// "ToggleRelative": while recording, the next recorded value change becomes relative (again
// absolute on a second use).
void ToggleRelative_ProtDialog();
// Ends a recording in progress ("Recording macros aborted. "); nothing otherwise.
void StopMacroRecordMode_ProtDialog();

// "DigOut": the list line and the pane follow the chosen level.
void DoHighLow_ProtDialog();

// Stores the protocol pool; TRUE on success.
bool Save_ProtDialog();
// Builds the editor window over the protocol pool at start-up; FALSE after an alert when it
// cannot be made. Closing the window only hides it; Shutdown_ProtDialog ends it.
bool Initialize_ProtDialog();
// Loads the protocol pool file (with defaults: the amplifier's set-up protocols on a first
// start; named: the file another program named, which is read or refused, never made).
bool Load_ProtDialog(bool ask, bool defaults, bool named = false);
