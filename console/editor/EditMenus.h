#pragma once
// The program's Edit menu: Undo, Cut, Copy, Paste, Clear, Select All and the search commands
// (Find..., Find Same, Find Selection..., Replace..., Replace Same) with their modal find and
// replace dialogs, plus the zoom and printing commands other menus call for the current text
// buffer. The items act on the editor's current buffer through the editor's key commands; while
// a single-line field is being edited, Cut, Copy and Paste act on that field. Every command the
// keystroke recorder can replay is also recorded as the editor keys that do the same.
#include <cstddef>

void CreateAndAppend_EditMenus();
void SetUndoText_EditMenus(const char* text, int high);
template <std::size_t N> void SetUndoText_EditMenus(const char (&t)[N]) {
  SetUndoText_EditMenus(t, int(N) - 1);
}

void DoUndo_EditMenus();
void DoCut_EditMenus();
void DoCopy_EditMenus();
void DoPaste_EditMenus();
void DoClear_EditMenus();
void DoSelectAll_EditMenus();
void DoFind_EditMenus();
void DoFindSame_EditMenus();
void DoFindSelect_EditMenus();
void DoReplace_EditMenus();
void DoReplaceSame_EditMenus();

void ZoomIn_EditMenus();
void ZoomOut_EditMenus();
void DoPageSetup_EditMenus();
void DoPageMargins_EditMenus();
void DoPrint_EditMenus();
