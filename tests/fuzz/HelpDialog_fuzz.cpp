// Feeds arbitrary bytes to the help-file reader with a small dialog open whose items the tip
// lines may name, then shows the tip of every item once.
#include <cstddef>
#include <cstdint>
#include <string>

#include "Cursors.h"
#include "DialogFuzzSetup.h"
#include "HelpDialog.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogUt.h"

namespace {

// Both objects outlive a single input and are used again for the next one, so each run has to go
// through InitializeRecord_ModDialogUt before anything reads them.
DialogRecord dialog;
// Items are numbered from 1, so the array has one slot more than the 3 items announced to
// InitializeRecord_ModDialogUt.
DialogItem* items[4];

void Fill() {
  FillTextField_ModDialogUt(&dialog, 1, kButtonItem, "Gain", 0, "Gain", 10, 30, 80, 20);
  FillTextField_ModDialogUt(&dialog, 2, kTextItem, "Note", 0, "Note", 100, 30, 80, 20);
  FillTextField_ModDialogUt(&dialog, 3, kEditTextItem, "Name", 0, "Name", 10, 60, 180, 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = qm::fuzz::DialogFuzzFolder("qm-hlpfuzz-");
  const std::string path = qm::fuzz::WriteFuzzInput(folder, "Fuzz.hlp", data, size);
  if (path.empty()) return 0;

  qm::fuzz::BeginDialogFuzzRun();
  InitModule_MacrosTools();
  InitModule_HelpDialog();
  if (InitializeRecord_ModDialogUt(&dialog, items, false, false, "Amp", "Amp", 22, 10, 3, 50,
                                   300, 220, 100, 0) &&
      Initialize_ModDialog(&dialog, 0, Fill, nullptr, false, true, false, true, false, "Amp")) {
    if (LoadFile_HelpDialog(path.c_str(), int(path.size()) - 1)) {
      Toggle_HelpDialog();
      const qm::platform::Rect c = dialog.MacWindow->contentRect();
      // These are offsets inside the window; adding the corner of the content area gives the
      // position for WarpPointer. With the corner at (100, 50), the offset (120, 20) moves the
      // pointer to (220, 70).
      for (qm::platform::Point p : {qm::platform::Point{20, 20}, {120, 20}, {20, 50}}) {
        qm::platform::WarpPointer({c.left + p.h, c.top + p.v});
        HandleHelp_HelpDialog(0, 0, 0);
      }
    }
  }
  // This stands outside the conditions, so it also runs when the dialog did not open or the help
  // file was refused.
  Shutdown_HelpDialog();
  qm::fuzz::EndDialogFuzzRun(&dialog);
  return 0;
}
