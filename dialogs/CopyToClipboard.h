#pragma once
// Copy and paste of the Edit menu for whichever window is active: each window installs its own
// procedures when it is activated; a line-edit field being edited always takes precedence.
// Also the redirection of a window's drawing into a picture on the clipboard or, with shift
// held, into a picture file, and the copy of a whole dialog's picture.
#include <cstddef>
#include <cstdint>

#include "Graphics.h"
#include "ModDialog.h"

// With neither enabled only the menu bar is refreshed; otherwise the procedures are kept, the
// Edit menu's Copy (4) and Paste (5) are bound to this module, every Edit entry is disabled and
// Copy and Paste are enabled as asked.
void SetCopyPasteProcs_CopyToClipboard(bool copyEnabled, DialogProc copy, bool pasteEnabled,
                                       DialogProc paste);
// Copy copies the current dialog's picture; Paste is disabled.
void DisableEditMenu_CopyToClipboard();
// The proposed name of copied output: the folder of the last picture file (at first the open
// data file's folder unless it is hidden) and the data file's name without extension, or
// "NoName".
void DefaultName_CopyToClipboard(char* name, int high);
template <std::size_t N> void DefaultName_CopyToClipboard(char (&name)[N]) {
  DefaultName_CopyToClipboard(name, int(N) - 1);
}
// Suspends background redraws (saving the switch) and sends the window's drawing to the
// clipboard picture, or with shift held to a picture file the user names (".Pict" appended to
// the proposed name). FALSE, redraws restored, when the file choice was cancelled. The caller
// draws, then calls ResetOutput_CopyToClipboard.
bool SetOutput_CopyToClipboard(GraphWindow window, bool& savedRedraw, char* name, int high);
template <std::size_t N>
bool SetOutput_CopyToClipboard(GraphWindow window, bool& savedRedraw, char (&name)[N]) {
  return SetOutput_CopyToClipboard(window, savedRedraw, name, int(N) - 1);
}
// Sends the window's drawing back to the screen and restores background redraws.
void ResetOutput_CopyToClipboard(GraphWindow window, bool savedRedraw);
// Forgets the editor's last undoable edit; with the option key held copies the current
// dialog's picture and returns TRUE, otherwise FALSE (the caller makes its own copy).
bool OptionCopyDialog_CopyToClipboard();

// Module initialisation, in the fixed start-up order.
void InitModule_CopyToClipboard();
