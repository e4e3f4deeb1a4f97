// Feeds arbitrary bytes to the help-file reader with a small dialog open whose items the tip
// lines may name, then shows the tip of every item once.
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
#include "Cursors.h"
#include "Graphics.h"
#include "HelpDialog.h"
#include "IOBase.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "TermIO.h"

namespace {

DialogRecord dialog;
DialogItem* items[4];

void Fill() {
  FillTextField_ModDialogUt(&dialog, 1, kButtonItem, "Gain", 0, "Gain", 10, 30, 80, 20);
  FillTextField_ModDialogUt(&dialog, 2, kTextItem, "Note", 0, "Note", 100, 30, 80, 20);
  FillTextField_ModDialogUt(&dialog, 3, kEditTextItem, "Name", 0, "Name", 10, 60, 180, 20);
}

}  // namespace

// Drawing text loads the system's font libraries, which keep caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder =
      (std::filesystem::temp_directory_path() /
       ("qm-hlpfuzz-" + std::to_string(std::random_device{}())))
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
  const std::string path = folder + "Fuzz.hlp";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);

  InitModule_TermIO();
  qm::ResetAlertScript();
  InitModule_ModDialog();
  InitModule_MacrosTools();
  InitModule_HelpDialog();
  if (InitializeRecord_ModDialogUt(&dialog, items, false, false, "Amp", "Amp", 22, 10, 3, 50,
                                   300, 220, 100, 0) &&
      Initialize_ModDialog(&dialog, 0, Fill, nullptr, false, true, false, true, false, "Amp")) {
    if (LoadFile_HelpDialog(path.c_str(), int(path.size()) - 1)) {
      Toggle_HelpDialog();
      const qm::platform::Rect c = dialog.MacWindow->contentRect();
      for (qm::platform::Point p : {qm::platform::Point{20, 20}, {120, 20}, {20, 50}}) {
        qm::platform::WarpPointer({c.left + p.h, c.top + p.v});
        HandleHelp_HelpDialog(0, 0, 0);
      }
    }
  }
  Shutdown_HelpDialog();
  Shutdown_ModDialog(&dialog);
  qm::platform::SetCurrentPort(nullptr);
  qm::console_record::Clear();
  return 0;
}
