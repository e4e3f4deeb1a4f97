#pragma once
// The keypad editor's command interpreter: takes one event at a time, handles window and mouse
// events, the GOLD prefix (keypad Clear or F11) and the repeat count typed after it, and runs
// the key commands. Also the learned keyboard macro, the editor's start-up and the console
// shell entry.
#include <cstddef>
#include <cstdint>

#include "ANSIBase.h"

// Sets the editor's initial state; called once at start-up.
void Initialize_Editor();
// Interprets one event. FALSE only for a window activation and a click into a back window.
bool ProcessCommand_Editor(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
bool IsGold_Editor();
void MacroLearn_Editor();
void MacroExecute_Editor(int32_t count);
void MacroStop_Editor();
// The edit cursor over the text of the editor's front window, the arrow elsewhere.
void SetCursor_Editor();
// The console shell: clears the key state, pulls the clipboard into the paste buffer and runs
// the start-up procedure of the shell.
void EditShell_Editor();
// The editor's own loop: reads and interprets events until an activation or a click into a
// back window; always FALSE.
bool Edit_Editor(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
void EditLoop_Editor();
void StartupMessage_Editor(char* directory, int directoryHigh, char* first, int firstHigh,
                           char* second, int secondHigh, int32_t& number, bool& flag);
