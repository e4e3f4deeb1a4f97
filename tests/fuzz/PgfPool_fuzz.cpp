// Feeds arbitrary bytes to the pool loader as a ".pgf" file: whatever loads is validated (the
// loader checks every sequence), listed and stored again. Every question takes its default.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"

// The pool loader and saver take no file name; both are steered through Settings_Setup.PgfFile.
// Each call therefore writes the input to disk, points the setting at it, loads, and redirects the
// setting before saving.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::string path = "/tmp/qm-pgfpoolfuzz-" + std::to_string(getpid()) + ".pgf";
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_EncodeUt();
    State_StimBase.ShowAlerts = false;
    qm::platform::SetScriptedResponses(true);
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", path.c_str());
  if (Load_PgfPool()) {
    // Tree entries count from 1, so the last index equals the entry count.
    for (int32_t i = 1; i <= Entries_Tree(PgfPoolRoot_PgfBase); ++i)
      ShowStimulation_PgfPool(static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, i)),
                              true);
    const std::string out = path + ".out";
    // Must come before the save, which would otherwise go to the input's path. The next call sets
    // the name back before it loads.
    std::snprintf(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, "%s", out.c_str());
    Save_PgfPool();
    unlink(out.c_str());
  }
  // Runs after a failed load too, so that no pool is carried into the next input.
  Shutdown_PgfPool();
  unlink(path.c_str());
  return 0;
}
