#pragma once
// Recording and playback of macros, and the key names of macros, key-assignment files and
// protocol keys. The dialog framework asks here whether an item action may be carried out
// now, and switches recording off at shutdown.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "RemoteState.h"
#include "ANSIBase.h"
#include "MacroItem.h"

void InitModule_MacrosTools();
// TRUE when the item of that dialog may execute now: always while no macro is recorded.
bool DoExecute_MacrosTools(const char* dialogName, int high, int32_t item);
template <std::size_t N> bool DoExecute_MacrosTools(const char (&dialogName)[N], int32_t item) {
  return DoExecute_MacrosTools(dialogName, int(N) - 1, item);
}
void SetRecordMode_MacrosTools(bool on, bool notify);

struct DialogRecord;

// Resolves a dialog item reference: the dialog's ID name or window name (with combined names the part before
// the first underscore) and the item's number or ID name, or with combined names the item's
// combined ID name alone; names compare without regard to case. FALSE for a menu reference
// ("@" first), an unknown dialog or item, or a number outside 1 .. the item count.
bool GetDialogItem_MacrosTools(const char* text, int high, DialogRecord*& dialog, int32_t& item);
// Resolves a menu reference: "@", the menu's name and the item's name (names as the menu table
// makes them, or the texts shown), compared without regard to case. FALSE when no menu item
// has them.
bool GetMenuItem_MacrosTools(const char* text, int high, int16_t& menu, int16_t& item);
// Plays one macro line as recorded user actions play; FALSE when the line is refused (its
// item cannot be found).
bool ExecuteString_MacrosTools(const char* line, int high);
// Returns when macro playback has ended; TRUE.
bool WaitForMacroCompletion_MacrosTools();
namespace qm {
// The lines handed to ExecuteString_MacrosTools since the module was initialised.
std::vector<std::string>& PlayedMacroLines();
}  // namespace qm
// The version written in macro-file headers: 920 with combined names, 900 without.
int32_t MacrosVersion_MacrosTools();
// The name column of listings: 30 with combined names, 19 without.
int32_t DefMinChars_MacrosTools();
// Appends two blanks, then blanks up to the column (cut at the text's capacity).
void AlignText_MacrosTools(char* text, int high, int32_t column);

// A key (code, character, modifiers) to words and back.

// Appends the words of a key to the text (cut at its capacity): the key name, then the
// modifier words (" any" instead of them when anyModifiers), then " back" when not frontOnly.
// An ordinary character is written quoted ("a") or in the Char form (Char a). Key codes
// outside 2..47 and character 0 append nothing.
void AppendKey_MacrosTools(KeyCode keyCode, uint8_t character, ModifierSet modifiers,
                           bool anyModifiers, bool frontOnly, bool quoted, char* text, int high);

// Reads a key name with its modifier words from index start. recognised becomes TRUE when a
// key name was found and is left alone otherwise (callers clear it).
void DecodeKey_MacrosTools(const char* text, int high, int32_t start, KeyCode& keyCode,
                           uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                           bool& frontOnly, bool& recognised);

// Rewrites a macro line of the older program generation to this generation's short form (cut
// at the text's capacity): the ohm and micro signs become "Ohm" and "u", and the old long
// window names their window-ID letters. An empty line or a comment (";") is left as it is.
void ReplaceNameByID_MacrosTools(char* line, int high);
template <std::size_t N> void ReplaceNameByID_MacrosTools(char (&line)[N]) {
  ReplaceNameByID_MacrosTools(line, int(N) - 1);
}

struct FileHandle;

// PlaybackActive_MacrosTools (TRUE while a macro is being played back) is declared in
// RemoteState.h.
// Stops macro playback when it is active ("Macros playback aborted.").
void AbortExecution_MacrosTools();
// The procedure called whenever the record mode changes (nullptr: none).
using BeforeRecordProc_MacrosTools = void (*)();
void SetBeforeRecordProc_MacrosTools(BeforeRecordProc_MacrosTools procedure);
// Opens a macro file and checks its header line "MACRO-FILE" and version. TRUE leaves the file
// open after the header line (line holds it); converted tells that the lines must be rewritten
// to the short form. FALSE closes the file. alert: messages as alerts; reportReadError: a
// missing file is reported too.
bool LoadMacroHeader_MacrosTools(const char* fileName, int high, int32_t required, bool alert,
                                 bool reportReadError, char* line, int lineHigh, bool& converted,
                                 FileHandle& file);

// Recorded macro commands are also executed while recording.
extern bool ExecuteWhileRecord_MacrosTools;
void SetExecuteMode_MacrosTools(bool executeWhileRecording);
// Lists the items of all dialogs and menus, or those macros can name, on the console.
void ListItems_MacrosTools();
void ListMacroItems_MacrosTools();
// Reads the keys file: each line assigns a command key to a menu or dialog item and the
// function-key table is filled. FALSE when the file cannot be read.
bool LoadKeys_MacrosTools(const char* fileName);
// Called once per main-loop pass.
void ResetRelativeItem_MacrosTools();
