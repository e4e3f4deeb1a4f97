#include "CopyToClipboard.h"

#include "DialogUt.h"
#include "ModDialog.h"
#include "Strings.h"

namespace {
CopyPasteProc_CopyToClipboard copyProc_ = nullptr;
CopyPasteProc_CopyToClipboard pasteProc_ = nullptr;
}  // namespace

void SetCopyPasteProcs_CopyToClipboard(bool copyOn, CopyPasteProc_CopyToClipboard copy,
                                       bool pasteOn, CopyPasteProc_CopyToClipboard paste) {
  // stub: until CopyToClipboard is built (the Edit menu is not bound yet)
  copyProc_ = copyOn ? copy : nullptr;
  pasteProc_ = pasteOn ? paste : nullptr;
}

void DefaultName_CopyToClipboard(char* name, int high) {
  // stub: until CopyToClipboard is built (no output folder and data file name yet)
  Assign_Strings(name, high, "NoName");
}

bool SetOutput_CopyToClipboard(GraphWindow window, bool& saved, char* name, int high) {
  // stub: until CopyToClipboard is built (the picture file is taken without a file dialog)
  BlockAsyncUpdates_DialogUt(saved);
  if ((KeyDown_ModDialog() & 2u) != 0) {
    Concat_Strings(name, high, ".Pict");
    SetOutputDevice_Graphics(window, 2, name, high);
  } else {
    SetOutputDevice_Graphics(window, 3, nullptr, -1);
  }
  if (GetOutputDevice_Graphics(window) == 0) {
    RestoreAsyncUpdates_DialogUt(saved);
    return false;
  }
  return true;
}

void ResetOutput_CopyToClipboard(GraphWindow window, bool saved) {
  // stub: until CopyToClipboard is built
  SetOutputDevice_Graphics(window, 0, nullptr, -1);
  RestoreAsyncUpdates_DialogUt(saved);
}

bool OptionCopyDialog_CopyToClipboard() {
  // stub: until CopyToClipboard is built (no dialog-picture copy yet)
  return false;
}

// stub: until CopyToClipboard is built
void InitModule_CopyToClipboard() {
  copyProc_ = nullptr;
  pasteProc_ = nullptr;
}
