#pragma once
// The notebook: the program's running log. It is the window of the console's line store
// (List_Shell) shown through the editor, so every console line lands in it, up to its maximum
// line count with the oldest lines dropped first. This module owns the window's state, its
// "Notebook" menu, saving, merging and clearing, storing the notebook into another file (a data
// file bundle) and loading it back, and the handling of its events in the main loop.
#include <cstddef>
#include <cstdint>
#include <string>

#include "ANSIBase.h"
#include "IOBase.h"
#include "ModMenus.h"
#include "ModWindow.h"

namespace qm::platform {
class Window;
}
struct TerminalRecord;

extern qm::platform::Window* Window_TermWindow;  // nullptr until installed
extern TerminalRecord* Terminal_TermWindow;
extern MenuHandle Menu_TermWindow;                 // 0 until built
extern bool Visible_TermWindow;
// The notebook is the active window: its cursor shows and the Edit menu serves it.
extern bool InPollLoop_TermWindow;
// Clear the notebook after each successful save.
extern bool ClearingEnabled_TermWindow;
// The file Save writes; empty until the first save or until a data file's notebook was loaded.
extern char FileName_TermWindow[256];

void InitModule_TermWindow();
void Shutdown_TermWindow();

// Builds the notebook window once: hides the console's own window and shows the line store
// in an editor window placed by params.
void Install_TermWindow(const WindowParameters& params, bool visible);
// The "Notebook" menu; the show item and the format item are optional.
void InstallMenu_TermWindow(bool showItem, bool formatItem);
// The Edit menu.
void CreateMenu_TermWindow();
// One event of the notebook's window, as the main loop hands it over.
void ProcessEvent_TermWindow(KeyCode key, uint8_t character, ModifierSet modifiers);
// The line editor's filter while the notebook is set up: events the line editor reads in its
// own loop go through the framework's global event filter.
void FilterGlueProc_TermWindow(KeyCode& key, uint8_t& character, ModifierSet& modifiers);
void DoOpen_TermWindow();
void Close_TermWindow();
void ToFront_TermWindow();
bool IsInFront_TermWindow();
// The line count at deactivation (activation scrolls to the end when lines came meanwhile).
int32_t Deactivate_TermWindow();
void MoveToEnd_TermWindow();
void Update_TermWindow();
// Rewrites the last line in place (progress lines).
void ReplaceLastLine_TermWindow(const char* text, int high);
void EnableEditMenus_TermWindow(bool enable);
void GetWindowParameters_TermWindow(WindowParameters& params);
void SetTitle_TermWindow(const char* title, int high);
void SetDefaultTitle_TermWindow();
int32_t GetLength_TermWindow();
int32_t GetMaxLength_TermWindow();
void SetMaxLength_TermWindow(int32_t lines);
void SetClearEnable_TermWindow(bool enable);
void UpdateMenu_TermWindow();
// Leaves the date-and-time line and an empty line.
void ClearNotebook_TermWindow();
// Save and Save As write the notebook as it is: an empty notebook is an empty file.
bool SaveNotebook_TermWindow();
bool SaveNotebookAs_TermWindow();
// The notebook holds no line (nothing to store with a data set).
bool NotebookEmpty_TermWindow();
// Writes lines first..last, each followed by the line end; FALSE at the first write error.
bool StoreRange_TermWindow(FileHandle& file, int32_t first, int32_t last);
// Writes the whole notebook as one block at position; byteCount gives its length (none for an
// empty notebook).
bool AppendNotebook_TermWindow(FileHandle& file, int32_t position, int32_t& byteCount);
// Replaces the notebook by byteCount bytes read at position; a count of 0 or less empties it
// and gives FALSE without a message, and so does a block that reaches past the file's end (a
// damaged file, which the caller reports).
bool LoadNotebook_TermWindow(FileHandle& file, int32_t position, int32_t byteCount);
// Loads a text file: merging appends it below a "Merged file: " line, otherwise it replaces
// the notebook.
bool Revert_TermWindow(const char* fileName, int high, bool merge);
void Print_TermWindow();
// In layout units (scaled by the screen factor); 0 or less keeps a value.
void SetWindowPos_TermWindow(int32_t top, int32_t left, int32_t height, int32_t width);
void ResetFrontWindowPosition_TermWindow();
void ClipWindow_TermWindow(Rect& rect, int32_t left, int32_t top, int32_t minWidth, int32_t width,
                           int32_t minHeight, int32_t height);

template <std::size_t N> void SetTitle_TermWindow(const char (&title)[N]) {
  SetTitle_TermWindow(title, int(N) - 1);
}
template <std::size_t N> bool Revert_TermWindow(const char (&fileName)[N], bool merge) {
  return Revert_TermWindow(fileName, int(N) - 1, merge);
}
template <std::size_t N> void ReplaceLastLine_TermWindow(const char (&text)[N]) {
  ReplaceLastLine_TermWindow(text, int(N) - 1);
}

namespace qm::notebook {
// Runs the Notebook menu's item procedure of that text (tests and macros).
bool RunMenuItem(const char* text);

// The open data set's notebook file, as the data file controller stores the notebook with the
// set. A save goes on from what the notebook saved into the file before: only the lines added
// since are added (cheap enough for every sweep), and the notes ahead of them stay.
enum class SetSave {
  Saved,
  Nothing,  // an empty notebook: no file is made for it
  NotOwn,   // a file stands under the name that the notebook did not leave as it is: untouched
  Failed    // told
};
// Saves the notebook, not cleared, into path, which the notebook names from then on; `sync`:
// on the disk before it answers.
SetSave SaveForSet(const std::string& path, bool sync);
// Saves the notebook into a new file at the first free name "<stem>-<n>.txt", which the
// notebook names from then on; FALSE (told) when none could be made.
bool SaveUnderFreeName(const std::string& stem, std::string& path);
// Whether the file under path is one the notebook wrote or read, as it left it.
bool LeftAsSaved(const std::string& path);
// A close stored the notebook with its set: the notebook names no file any more, and a save
// goes under a free name in `folder` (ending in '/'), told.
void LetGoOfFile(const std::string& folder);
}  // namespace qm::notebook
