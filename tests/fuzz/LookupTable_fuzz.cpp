// Feeds arbitrary bytes to the reader of lookup-table files: the factor line, comments, the
// three line ends, long lines, the entry limit and the conversion errors. Every loaded table
// must have between 2 and 60 entries.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "Digitizer.h"
#include "EncodeUt.h"
#include "IOBase.h"
#include "Lookups.h"
#include "TermIO.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qm-lookupfuzz-" + std::to_string(std::random_device{}()) + ".tab"))
          .string();
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    Initialize_IOBase();
    InitModule_TermIO();
    return true;
  }();
  (void)once;
  qm::ResetAlertScript();
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  char name[256] = {};
  std::snprintf(name, sizeof name, "%s", path.c_str());
  LookupTable table{};
  const bool gain = size > 0 && (data[0] & 1) != 0;
  if (LoadTable_Lookups(name, table, gain) && (table.Last < 0 || table.Last > 58)) std::abort();
  (void)CheckBounds_Lookups(1.0, table);
  (void)NextEntry_Lookups(1.0, table, gain);
  (void)TableValue_Lookups(0.5, table, 0);
  return 0;
}
