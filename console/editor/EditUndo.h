#pragma once
// One level of undo for the keypad editor, which can itself be undone: Undo toggles between
// the text before and after the last change. The editor's commands report every change here
// before making it; the Edit menu's first item always names what Undo would do.
//
// The text a change removed is kept in the text buffer "Edit.Undo1" (its lines joined by line
// breaks); "Edit.Undo2" exists only during an undo. Copy, cut and clearing the paste buffer
// keep the previous paste buffer "Edit.Paste" as "Edit.Undo1".
//
// Kinds: 0 nothing to undo, 1 typing, 2 paste, 3 copy, 4 cut, 5 clear paste buffer, 6 and 7
// change of case with the undo start at the start / end of the range, 8 change of case
// backward, 9 deletion, 12 an undo. 10 (backward) and 11 (forward) are deletions as arguments
// only; they are recorded as 9.
#include <cstddef>
#include <cstdint>

#include "Buffer.h"

extern uint8_t UndoMode_EditUndo;
extern BufferHandle UndoOwner_EditUndo;   // the buffer the change was made in
extern int32_t UndoStartLine_EditUndo;    // one end of the changed region
extern int32_t UndoStartColumn_EditUndo;

// Undo start (1, 1), no owner, kind 0; the menu text is left as it is.
void Initialize_EditUndo();
// Kind 0; the saved buffers stay.
void ClearUndo_EditUndo();
// Records a change of kind 1, 2, 3, 4, 5 or 9 before it is made (kinds 1, 2 and 9 take an
// active selection out of the text and keep it); any other kind clears.
void Store_EditUndo(uint8_t kind);
// A change of case (6, 7, 8) or a deletion of the range (10 backward, 11 forward).
void StoreRange_EditUndo(uint8_t kind, int32_t startLine, int32_t startColumn, int32_t endLine,
                         int32_t endColumn);
// The deletion (10 backward, 11 forward) of a character, word or line given by its text.
void StoreString_EditUndo(uint8_t kind, const char* text, int high, bool lineBreak,
                          bool wholeLine);
// Deletes the selection as an undoable deletion.
void DeleteSelection_EditUndo();
void DoUndo_EditUndo();
