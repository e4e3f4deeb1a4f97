#include "OsciDialog.h"

// stub: until OsciDialog is built
DialogRecord Dialog_OsciDialog = {};

// stub: until OsciDialog is built
void HandleMultiChannels_OsciDialog() {}

bool Frozen_OsciDialog() {
  // stub: until OsciDialog is built (reads the switch the window will own)
  const DialogRecord& d = Dialog_OsciDialog;
  if (!d.Open || !d.Items || d.ItemCount < FreezeItem_OsciDialog) return false;
  const DialogItem* item = d.Items[FreezeItem_OsciDialog];
  return item && item->OwnStore.Boolean;
}

// stub: until OsciDialog is built
void SetTitle_OsciDialog(void*) {}

// stub: until OsciDialog is built
int32_t SelectedIndex_OsciDialog() { return 1; }

// stub: until OsciDialog is built
void InitModule_OsciDialog() {}

// stub: until OsciDialog is built
void Shutdown_OsciDialog() {}
