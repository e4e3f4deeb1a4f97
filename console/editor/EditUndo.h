#pragma once
// Undo of the keypad editor's last change.
// stub: until EditUndo is built (only what the key commands call)
#include <cstddef>
#include <cstdint>

#include "Buffer.h"

extern BufferHandle UndoOwner_EditUndo;   // the buffer the undo record belongs to

void Initialize_EditUndo();
void ClearUndo_EditUndo();
// Records a change before it is made; always brings the view to the cursor first, and kinds 1
// (typing) and 2 (paste) delete an active selection, so that they replace it.
void Store_EditUndo(uint8_t kind);
void StoreRange_EditUndo(uint8_t kind, int32_t startLine, int32_t startColumn, int32_t endLine,
                         int32_t endColumn);
void StoreString_EditUndo(uint8_t kind, const char* text, int high, bool lineBreak,
                          bool wholeLine);
void DeleteSelection_EditUndo();
void DoUndo_EditUndo();
