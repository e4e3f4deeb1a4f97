#pragma once
// Macros: every dialog item action, menu selection and key as one text line, read back into a
// MacroItem and played into the windows; the recorder that turns the user's actions into such
// lines; the key names of macro lines, key-assignment files and protocol keys; and the macro
// files with their header check, the key loader and the rewrite of older lines.
//
// A line addresses a window and an item. With combined names off the window is named by its ID
// name and the item by its own name, as two words ("Osci  Gain  5.0mV"); with combined names
// on one word holds both (dialog name, "_", item name). "@" starts a menu selection
// ("@  File  "Open""), and a value beginning with "Key" assigns a command key instead of
// setting a value.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSIBase.h"
#include "MacroItem.h"
#include "ModDialog.h"

struct FileHandle;

// ---- module state ------------------------------------------------------------------------------

// A macro playback is in progress (read by the status line, the batch channel, the main event
// filter and the protocol macro check).
extern bool PlaybackActive_MacrosTools;
// The version written into and required in macro-file headers: 920 with combined names, else
// 900.
extern int32_t MacrosVersion_MacrosTools;
// The column at which written values begin: 30 with combined names, else 19.
extern int32_t DefMinChars_MacrosTools;
// Dialog actions are carried out while a macro is recorded (TRUE at start).
extern bool ExecuteWhileRecord_MacrosTools;

// Sets the state above and the recorder's procedures to their start values; the version and
// the value column follow the combined-names switch, so the dialog framework reads it first.
void InitModule_MacrosTools();

// ---- lines and items ---------------------------------------------------------------------------

// Reads one line into item. TRUE when it addresses something (item.ItemNumber not 0). When the
// line addresses a dialog item and carries a value, the line is cut in place to begin with the
// value. keyMode or eventMode: items without the macro flag can be named too.
bool ExtractMacroItem_MacrosTools(char* line, int high, MacroItem& item, bool keyMode,
                                  bool eventMode);
template <std::size_t N>
bool ExtractMacroItem_MacrosTools(char (&line)[N], MacroItem& item, bool keyMode, bool eventMode) {
  return ExtractMacroItem_MacrosTools(line, int(N) - 1, item, keyMode, eventMode);
}
// Writes one line (cut at the text's capacity). FALSE when the record cannot be written; TRUE
// with an empty line when it addresses a window that is not open.
bool MacroItemToText_MacrosTools(const MacroItem& item, char* line, int high);
template <std::size_t N> bool MacroItemToText_MacrosTools(const MacroItem& item, char (&line)[N]) {
  return MacroItemToText_MacrosTools(item, line, int(N) - 1);
}
// Resolves the reference that begins at index start: a window and one of its items (any item,
// with or without the macro flag), or a menu selection. Fills only WindowName, ItemNumber and,
// for a menu selection (ItemNumber -2), MenuNumber, the item number in Value.Int32 and the
// menu's name in Text. FALSE when nothing open is addressed.
bool GetDialogItem_MacrosTools(const char* line, int high, int32_t start, DialogRecord*& window,
                               MacroItem& item);
// The window whose macro name (ID name, or dialog name with combined names) equals name,
// ignoring the case of a-z; "@" gives the first window of the dialog chain.
bool IDtoDialog_MacrosTools(const char* name, int high, DialogRecord*& window);
// Appends two blanks, then blanks until the text is column characters long (cut at its
// capacity).
void AlignText_MacrosTools(char* text, int high, int32_t column);

namespace qm {
// What a line names that is not there: the window (or a window not open), menu, menu command
// or item, with the names there are where they are few enough to read. Empty when the line
// names what it plays, and for an empty line or a comment. keyMode or eventMode as in
// ExtractMacroItem_MacrosTools.
std::string MissingInMacroLine(const char* line, int high, bool keyMode, bool eventMode);
// Why the menu command or item a line names is not carried out when the line is played: a
// command that cannot be chosen now, an item disabled, hidden or without an action. Empty when
// it is carried out, and for a line that assigns a key.
std::string UnusableInMacroLine(const char* line, int high, bool keyMode, bool eventMode);
// While a macro is recorded: the line (window and item, without a value) that names the
// recording's stop item, which plays and ends the recording; empty when none is recorded or
// the stop item's window is not there.
std::string RecordingStopLine();
}  // namespace qm

// ---- key names ---------------------------------------------------------------------------------

// Appends the words of a key (cut at the text's capacity): the key name, then the modifier
// words (" any" instead of them when anyModifiers), then " back" when not frontOnly. An
// ordinary character is written quoted ("a") or in the Char form (Char a). Key codes outside
// 2..47 and character 0 append nothing.
void AppendKey_MacrosTools(KeyCode keyCode, uint8_t character, ModifierSet modifiers,
                           bool anyModifiers, bool frontOnly, bool quoted, char* text, int high);
template <std::size_t N>
void AppendKey_MacrosTools(KeyCode keyCode, uint8_t character, ModifierSet modifiers,
                           bool anyModifiers, bool frontOnly, bool quoted, char (&text)[N]) {
  AppendKey_MacrosTools(keyCode, character, modifiers, anyModifiers, frontOnly, quoted, text,
                        int(N) - 1);
}
// Reads a key name with its modifier words from index start. recognised becomes TRUE when a
// key name was found and is left alone otherwise (callers clear it).
void DecodeKey_MacrosTools(const char* text, int high, int32_t start, KeyCode& keyCode,
                           uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                           bool& frontOnly, bool& recognised);

// ---- recording ---------------------------------------------------------------------------------

// Receives each recorded action; the result is not used.
using NotifyProc_MacrosTools = bool (*)(const MacroItem& item);
bool NoNotify_MacrosTools(const MacroItem& item);
// Switches recording on or off. On: the recorder hands every item action and menu selection of
// the user to notify; update and relative are called now and again when recording ends; the
// stop item of the stop window (macro name of at most 7 characters) is carried out even when
// other actions are held back. Off: the procedures installed when it was switched on are
// called once more, then the empty ones take their place. A playback in progress is aborted
// and recording stays off.
void SetRecordMode_MacrosTools(bool on, NotifyProc_MacrosTools notify, DialogProc update,
                               DialogProc relative, const char* stopWindow, int high,
                               int32_t stopItem);
template <std::size_t N>
void SetRecordMode_MacrosTools(bool on, NotifyProc_MacrosTools notify, DialogProc update,
                               DialogProc relative, const char (&stopWindow)[N],
                               int32_t stopItem) {
  SetRecordMode_MacrosTools(on, notify, update, relative, stopWindow, int(N) - 1, stopItem);
}
// Calls the before-record procedure and installs the recorder while recording (else the
// framework's empty one); the main menu calls it after toggling ExecuteWhileRecord.
void SetExecuteMode_MacrosTools();
// The procedure called whenever the execute mode is set (nullptr: none).
using BeforeRecordProc_MacrosTools = void (*)();
void SetBeforeRecordProc_MacrosTools(BeforeRecordProc_MacrosTools procedure);
// TRUE when the framework may run the item's procedure now: always while nothing is recorded,
// with execute-while-record, for menu selections and keys (item <= 0) and for the stop item.
bool DoExecute_MacrosTools(const char* windowName, int high, int32_t item);
template <std::size_t N> bool DoExecute_MacrosTools(const char (&windowName)[N], int32_t item) {
  return DoExecute_MacrosTools(windowName, int(N) - 1, item);
}

// ---- playback ----------------------------------------------------------------------------------

// Plays one line completely before returning: a comment (";"), an empty line and a line that
// addresses nothing do nothing and succeed. FALSE, with an alert line on the console, while a
// macro is recorded (when refused then) or when the line's window is not known. The line is
// cut in place to its value when it addresses an item with a value.
bool DoExecuteString_MacrosTools(char* line, int high, bool refuseWhileRecording, bool keyMode,
                                 bool eventMode);
// A macro line as the user's actions play.
bool ExecuteString_MacrosTools(char* line, int high);
// A line of the key-assignment file: items without the macro flag may be named.
bool ExecuteKeyString_MacrosTools(char* line, int high);
// The line of a protocol event: items without the macro flag may be named.
bool ExecuteEvent_MacrosTools(char* line, int high);
template <std::size_t N> bool ExecuteString_MacrosTools(char (&line)[N]) {
  return ExecuteString_MacrosTools(line, int(N) - 1);
}
template <std::size_t N> bool ExecuteKeyString_MacrosTools(char (&line)[N]) {
  return ExecuteKeyString_MacrosTools(line, int(N) - 1);
}
template <std::size_t N> bool ExecuteEvent_MacrosTools(char (&line)[N]) {
  return ExecuteEvent_MacrosTools(line, int(N) - 1);
}
// Returns when no playback is in progress; TRUE.
bool WaitForMacroCompletion_MacrosTools();
// Calls the recorder's relative-change procedure (once per pass of the main loop).
void ResetRelativeItem_MacrosTools();
// Ends a playback in progress ("Macros playback aborted."); nothing otherwise.
void AbortExecution_MacrosTools();

// ---- listings ----------------------------------------------------------------------------------

// The record's line as a console line; TRUE only when a line was written.
bool ListPlayback_MacrosTools(const MacroItem& item);
// The record's line as a console line unless it is empty; FALSE when it cannot be written.
bool ListMacroItem_MacrosTools(const MacroItem& item);
// Every menu item and every named executable item of the open windows, as macro lines.
void ListItems_MacrosTools();
// Every menu item and every macro item of the open windows with its value type.
void ListMacroItems_MacrosTools();

// ---- macro files -------------------------------------------------------------------------------

// Opens a macro file and checks its header line "MACRO-FILE" and version. TRUE leaves the file
// open after the header line (line holds it); converted tells that the lines must be rewritten
// to the combined-names form. FALSE closes the file. alert: messages as alerts;
// reportReadError: a missing file is reported too.
bool LoadMacroHeader_MacrosTools(const char* fileName, int high, int32_t required, bool alert,
                                 bool reportReadError, char* line, int lineHigh, bool& converted,
                                 FileHandle& file);
// Loads a key-assignment file: every line is played as a key line until the first that fails.
// The function keys its menu lines assign to the window-switch items are handed back in keys
// (by position in the window-switch list, as many as keys holds). FALSE when the header was
// not accepted.
bool LoadKeys_MacrosTools(const char* fileName, int high, int32_t* keys, int keyCount,
                          bool alert);
template <std::size_t N, std::size_t K>
bool LoadKeys_MacrosTools(const char (&fileName)[N], int32_t (&keys)[K], bool alert) {
  return LoadKeys_MacrosTools(fileName, int(N) - 1, keys, int(K), alert);
}
// A reference or macro line written while items were named the other way (combined: "ID_Item"
// for a window's item; plain: the window's macro name and the item apart), named as this
// program names them now. Window items are found by the windows the program has; a line that
// names none of them (a menu line written with combined names among them) stays as it is.
void ToOwnNaming_MacrosTools(char* line, int high, bool combined);
// Rewrites a line of an older program generation (cut at the text's capacity): the two-byte
// ohm and micro signs become "Ohm" and "u", the old long window names their window-ID letters.
// An empty line or a comment (";") is left as it is.
void ReplaceNameByID_MacrosTools(char* line, int high);
template <std::size_t N> void ReplaceNameByID_MacrosTools(char (&line)[N]) {
  ReplaceNameByID_MacrosTools(line, int(N) - 1);
}
// Writes a copy of a macro file with its lines in the combined-names form, named after the
// input without its extension, "_", the macro version and suffix. Problems are shown with the
// file error; the output never replaces the input and is never written through a link.
void TransformFile_MacrosTools(const char* fileName, int high, const char* suffix, int suffixHigh,
                               bool keepIndent);
