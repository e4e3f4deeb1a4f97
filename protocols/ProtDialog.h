#pragma once
#include <cstddef>
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_ProtDialog;

namespace qm {
// The editor's protocol name field ("Name") shows this name.
void ShowProtocolName(const char* name, int high);
template <std::size_t N> void ShowProtocolName(const char (&name)[N]) {
  ShowProtocolName(name, int(N) - 1);
}
const char* ShownProtocolName();
// The editor's result line ("IfResult", 80 characters) takes this text; the caller redraws it.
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
}  // namespace qm

// Module initialisation, in the fixed start-up order.
void InitModules_ProtDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ProtDialog();

// Appends an event of the kind to the current protocol, with the text as its text when the
// kind has one (80 characters), and makes it the current event. FALSE without a current
// protocol or when the event cannot be made.
bool AppendEvent_ProtDialog(uint8_t kind, const char* text, int high);
// Refreshes the editor after a change of the events.
void UpdateEvents_ProtDialog(bool redraw);
// Recomputes the event list's lines scrolled to the current event (redraws nothing itself).
void UpdateEventList_ProtDialog();

// The editor's record switch: while on, every item action and menu selection of the user is
// written to the console and appended to the current protocol as a command event. Refused
// (FALSE, an alert line) for a read-only protocol and while a protocol runs.
bool SetMacroRecordMode_ProtDialog(bool on);
// Ends a recording in progress ("Recording macros aborted. "); nothing otherwise.
void StopMacroRecordMode_ProtDialog();

// Stores the protocol pool; TRUE on success.
bool Save_ProtDialog();
bool Initialize_ProtDialog();
// Loads the protocol pool file (with defaults: the amplifier's set-up protocols on a first
// start).
bool Load_ProtDialog(bool ask, bool defaults);
