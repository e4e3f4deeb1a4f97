// Feeds arbitrary bytes to the control window's import of macros files: the header check, the
// macro and event lines, the uniqueness of the macro names and the marking of lines whose
// target does not exist. Every third input gets a valid header, so that the lines are reached.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "ControlDialog.h"
#include "EncodeUt.h"
#include "IOBase.h"
#include "MacrosTools.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "StimBase.h"
#include "TermIO.h"
#include "Tree.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qm-macrofuzz-" + std::to_string(std::random_device{}()) + ".mac"))
          .string();
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    Initialize_IOBase();
    InitModule_TermIO();
    InitModule_StimBase();
    InitModule_MacrosTools();
    InitModule_ProtTree();
    InitModule_ProtFile();
    return true;
  }();
  (void)once;
  InitEvents_ProtProcs();
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  std::string bytes(reinterpret_cast<const char*>(data), size);
  if (size > 0 && data[0] % 3 == 0) bytes = "MACRO-FILE 900\n" + bytes.substr(1);
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  // A protocol that is current before the first macro line, as in a running program.
  if (AllocateProtocol_ProtProcs()) Protocol_ProtBase->Name[0] = 'P';
  (void)qm::control::ImportMacros(path.c_str(), int(path.size()) - 1);
  Shutdown_Tree(ProtocolTree_ProtBase);
  InitEvents_ProtProcs();
  return 0;
}
