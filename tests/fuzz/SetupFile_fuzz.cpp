// Feeds arbitrary bytes to the configuration file reader as a ".set" file: every key of the
// settings record, its sections, the kept lines of other modules and the CRC line. Whatever was
// read must store again. Every question takes its default.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ScriptedResponder.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The program's folder becomes the working directory while settings are read; the fuzzer
  // reads its corpus by relative paths, so it gets its own directory back after every input.
  static const std::string start = [] {
    char here[4096];
    return std::string(getcwd(here, sizeof here) ? here : ".");
  }();
  struct Back {
    ~Back() { (void)chdir(start.c_str()); }
  } back;
  static std::string folder = "/tmp/qm-setupfuzz-" + std::to_string(getpid());
  static std::string path = folder + "/Quellmar.set";
  static bool once = [] {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    mkdir(folder.c_str(), 0700);
    InitModule_Buffer();
    InitModule_EncodeUt();
    Body_TextFile();
    ProgramKind_StimBase = 3;
    State_StimBase.ShowAlerts = false;
    qm::platform::SetScriptedResponses(true);
    SetDirectory_IOFiles(folder.c_str(), int(folder.size()) - 1);
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  qm::ClearKeptSectionLines();
  qm::ForgetDamagedSetupFile();
  InitSettings_SetupProcs(false);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  FileHandle file;
  if (!Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, ReadMode_IOBase, file)) return 0;
  bool touched = false;
  const bool read = Read_SetupFile(path.c_str(), int(path.size()) - 1, file, touched);
  Close_IOBytes(file);
  if (read) {
    const std::string out = folder + "/Out.set";
    qm::StoreSetupFile(out.c_str(), int(out.size()) - 1);
    unlink(out.c_str());
  }
  qm::console_record::Clear();
  return 0;
}
