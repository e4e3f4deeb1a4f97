#pragma once
// What the dialog fuzz targets share: a folder of their own for the input, the program's
// runtime started once, and a fresh dialog manager for every input. Include it in one file of
// a fuzz target only (it defines the leak checker's suppressions).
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
#include "ModDialog.h"
#include "TermIO.h"

// Drawing text loads the system's font libraries, which keep caches for the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

namespace qm::fuzz {

// A folder named after `tag` and a random number (so parallel runs do not meet), ending in a
// slash. The first call also starts the runtime, buffers, IO base, graphics and terminal.
inline const std::string& DialogFuzzFolder(const char* tag) {
  static const std::string folder = [tag] {
    const std::string f = (std::filesystem::temp_directory_path() /
                           (std::string(tag) + std::to_string(std::random_device{}())))
                              .string() +
                          "/";
    qm::platform::EnsureRuntime();
    std::filesystem::create_directories(f);
    InitModule_Buffer();
    Initialize_IOBase();
    Initialize_Graphics();
    Initialize_ANSITerm();
    return f;
  }();
  return folder;
}

// Writes the input as `name` in `folder`; the path, or "" when the file could not be made.
inline std::string WriteFuzzInput(const std::string& folder, const char* name,
                                  const uint8_t* data, size_t size) {
  const std::string path = folder + name;
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return {};
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  return path;
}

// A fresh terminal, alert script and dialog manager for the next input.
inline void BeginDialogFuzzRun() {
  InitModule_TermIO();
  qm::ResetAlertScript();
  InitModule_ModDialog();
}

// Closes the dialog and forgets the drawing port and the terminal's text.
inline void EndDialogFuzzRun(DialogRecord* dialog) {
  Shutdown_ModDialog(dialog);
  qm::platform::SetCurrentPort(nullptr);
  qm::console_record::Clear();
}

}  // namespace qm::fuzz
