#include "EditUndo.h"

#include "EditDisplay.h"
#include "EditState.h"

BufferHandle UndoOwner_EditUndo = nullptr;

void Initialize_EditUndo() {
  // stub: until EditUndo is built
  UndoOwner_EditUndo = nullptr;
}

void ClearUndo_EditUndo() {
  // stub: until EditUndo is built
}

void Store_EditUndo(uint8_t kind) {
  // stub: until EditUndo is built (records nothing; view and selection as the callers need)
  UndoOwner_EditUndo = EditBuffer_EditState;
  InsertionPoint_EditDisplay();
  if ((kind == 1 || kind == 2) && SelectActive_EditState) DeleteSelection_EditUndo();
}

void StoreRange_EditUndo(uint8_t, int32_t, int32_t, int32_t, int32_t) {
  // stub: until EditUndo is built
}

void StoreString_EditUndo(uint8_t, const char*, int, bool, bool) {
  // stub: until EditUndo is built
}

void DeleteSelection_EditUndo() {
  // stub: until EditUndo is built (deletes without recording)
  if (!SelectActive_EditState) return;
  SelectActive_EditState = false;
  Delete_EditDisplay(SelectLine_EditState, SelectColumn_EditState);
}

void DoUndo_EditUndo() {
  // stub: until EditUndo is built
}
