// Feeds arbitrary bytes to the keyed text file reader as a configuration-like file: typed
// values of present and missing keys, repeated keys, strings, byte arrays and the checksum line.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

#include "Buffer.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "RGBColor.h"
#include "TermIO.h"
#include "TextFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The process id keeps fuzzers running side by side from overwriting each other's input file.
  static std::string path = "/tmp/qm-keyedfuzz-" + std::to_string(getpid()) + ".set";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  // The initializer of a static local runs on the first call only, so the modules are set up once
  // per process, before the first read.
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    Body_TextFile();
    return true;
  }();
  (void)once;
  FileHandle file;
  if (!Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, ReadMode_IOBase, file)) return 0;
  // The Process calls below take no file argument, so the reader has to be given the open file
  // first.
  InitVariables_TextFile(file, false);
  // The targets are locals with fixed starting values, so nothing read from one input carries over
  // to the next.
  bool flag = false;
  int32_t i32 = 0;
  int16_t i16 = 0;
  uint32_t c32 = 0;
  uint16_t set = 0;
  uint8_t byte = 0;
  double real = 0;
  char text[40] = {};
  uint8_t bytes[64] = {};
  RGBColor color{};
  ProcessBool_TextFile("StoreOnExit", flag);
  ProcessInt32_TextFile("MaxFileBytes", i32);
  ProcessInt16_TextFile("DialogFont", i16);
  ProcessCard32_TextFile("CRCValue", c32);
  ProcessSet16_TextFile("Flags", set);
  ProcessByte_TextFile("ADBoard", byte);
  ProcessLongReal_TextFile("WindowScaling", real);
  ProcessString_TextFile("DataFile", text);
  ProcessByteArray_TextFile("Blob", bytes);
  ProcessColor_TextFile("WBackRGB", color);
  // One key is read at indices 0 to 3, each result going into the same variable, as only the
  // reading matters here.
  for (int32_t k = 0; k < 4; ++k) ProcessIndexedLongReal_TextFile("DigBandwidth", real, k);
  ProcessInt32_TextFile("Missing", i32);
  // Asking again for a key already read, straight after one named "Missing", makes the reader look
  // up an earlier key once more.
  ProcessInt32_TextFile("MaxFileBytes", i32);
  uint32_t stored = 0, computed = 0;
  ProcessCRC_TextFile(stored, computed);
  // The file has to stay open until the checksum has been processed.
  Close_IOBytes(file);
  qm::console_record::Clear();
  return 0;
}
