// Feeds arbitrary bytes to the layout-file reader as the stored layout of a small dialog of
// every item kind, then draws and stores whatever was loaded.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "ANSITerm.h"
#include "Alert.h"
#include "AppRuntime.h"
#include "Buffer.h"
#include "Graphics.h"
#include "IOBase.h"
#include "IODialog.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

DialogRecord dialog;
DialogItem* items[19];

void Fill() {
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

// Drawing text loads the system's font libraries, which keep caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder =
      (std::filesystem::temp_directory_path() /
       ("qm-diafuzz-" + std::to_string(std::random_device{}())))
          .string() +
      "/";
  static bool once = [] {
    qm::platform::EnsureRuntime();
    std::filesystem::create_directories(folder);
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    return true;
  }();
  (void)once;
  const std::string path = folder + "Fuzz.dia";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  InitModule_TermIO();
  qm::ResetAlertScript();
  InitModule_ModDialog();
  Assign_Strings(DiaFilesPath_IODialog, folder.c_str(), int(folder.size()));
  if (InitializeRecord_ModDialogUt(&dialog, items, true, true, "Fuzz", "Fuzz", 22, 10, 18, 50,
                                   400, 400, 300, 0) &&
      Initialize_ModDialog(&dialog, 0, Fill, nullptr, true, true, false, true, false, "Fuzz")) {
    Update_ModDialog(&dialog);
    const std::string out = folder + "Out.dia";
    Store_IODialog(&dialog, out.c_str(), int(out.size()));
    std::filesystem::remove(out);
  }
  Shutdown_ModDialog(&dialog);
  qm::platform::SetCurrentPort(nullptr);
  qm::console_record::Clear();
  return 0;
}
