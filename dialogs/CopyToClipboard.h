#pragma once
// Copies of windows and traces to the clipboard.
#include <cstddef>

#include "Graphics.h"

using CopyPasteProc_CopyToClipboard = void (*)();

// Installs the front window's copy and paste procedures in the Edit menu.
void SetCopyPasteProcs_CopyToClipboard(bool copyOn, CopyPasteProc_CopyToClipboard copy,
                                       bool pasteOn, CopyPasteProc_CopyToClipboard paste);
// The proposed name of copied output: the output folder and the data file's name.
void DefaultName_CopyToClipboard(char* name, int high);
// Redirects the window's drawing to the clipboard picture, or with shift held to a picture
// file named after name with ".Pict" appended; saved keeps the background-redraw switch.
// FALSE (redraws restored) when no output could be had.
bool SetOutput_CopyToClipboard(GraphWindow window, bool& saved, char* name, int high);
template <std::size_t N>
bool SetOutput_CopyToClipboard(GraphWindow window, bool& saved, char (&name)[N]) {
  return SetOutput_CopyToClipboard(window, saved, name, int(N) - 1);
}
// Sends the window's drawing back to the screen and restores background redraws.
void ResetOutput_CopyToClipboard(GraphWindow window, bool saved);
// With the option key held: copies the current dialog's picture and answers TRUE.
bool OptionCopyDialog_CopyToClipboard();

// Module initialisation, in the fixed start-up order.
void InitModule_CopyToClipboard();
