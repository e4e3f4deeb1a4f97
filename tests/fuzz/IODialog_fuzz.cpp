// Feeds arbitrary bytes to the layout-file reader as the stored layout of a small dialog of
// every item kind, then draws and stores whatever was loaded.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "DialogFuzzSetup.h"
#include "IODialog.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Strings.h"

namespace {

DialogRecord dialog;
// Indexed from 1 to match the item numbers, hence 19 slots for 18 items.
DialogItem* items[19];

void Fill() {
  // The loop counter serves as item number and item kind alike, so kinds 1 to 18 each occur once.
  // It also gives the place in a grid of three columns: k = 5 lands at 10 + 2 * 100 = 210 across
  // and 30 + 1 * 25 = 55 down.
  for (int k = 1; k <= 18; ++k) {
    const std::string name = "Item" + std::to_string(k);
    const std::string text = "Text " + name;
    FillTextField_ModDialogUt(&dialog, k, uint8_t(k), name.c_str(), int(name.size()), 0,
                              text.c_str(), int(text.size()), int16_t(10 + (k % 3) * 100),
                              int16_t(30 + (k / 3) * 25), 90, 20);
  }
  FillDragField_ModDialogUt(&dialog, 10, "V", 1, kLongRealValue, 8, 2, 0.1, -1, 1, 1, false, 0);
  items[12]->Password = true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = qm::fuzz::DialogFuzzFolder("qm-diafuzz-");
  const std::string path = qm::fuzz::WriteFuzzInput(folder, "Fuzz.dia", data, size);
  if (path.empty()) return 0;

  qm::fuzz::BeginDialogFuzzRun();
  // No call here loads the layout by name. The folder must be set before the dialog is
  // initialized, and the input is written as Fuzz.dia to match the dialog's name, "Fuzz".
  Assign_Strings(DiaFilesPath_IODialog, folder.c_str(), int(folder.size()));
  if (InitializeRecord_ModDialogUt(&dialog, items, true, true, "Fuzz", "Fuzz", 22, 10, 18, 50,
                                   400, 400, 300, 0) &&
      Initialize_ModDialog(&dialog, 0, Fill, nullptr, true, true, false, true, false, "Fuzz")) {
    Update_ModDialog(&dialog);
    // Storing under a second name keeps the input file as it was written, and removing the result
    // lets every run start without an earlier output.
    const std::string out = folder + "Out.dia";
    Store_IODialog(&dialog, out.c_str(), int(out.size()));
    std::filesystem::remove(out);
  }
  qm::fuzz::EndDialogFuzzRun(&dialog);
  return 0;
}
