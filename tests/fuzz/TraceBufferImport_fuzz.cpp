// Feeds arbitrary bytes to the trace buffer imports: the same file is read as text, one value
// per line, and as raw 32-bit reals, into a buffer of 256 samples.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "LongMath.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TraceBuffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("qm-tbuffuzz-" + std::to_string(std::random_device{}()) + ".txt"))
          .string();
  static bool once = [] {
    InitModule_Buffer();
    InitModule_LongMath();
    InitModule_EncodeUt();
    InitModule_TraceBuffer();
    State_StimBase.MaxSamplePoints = 256;
    qm::SetupTraceBuffers();
    return true;
  }();
  (void)once;
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  qm::ResetAlertScript();
  qm::ConsoleAlertLines().clear();
  qm::InitializeTraceBuffer(0, false);
  qm::ImportTextFile(0, path.c_str());
  qm::ImportRawFile(0, path.c_str());
  const TraceBufferDescriptor& b = Current_TraceBuffer[0];
  if (b.Points < 0 || b.Points > b.AllocBytes / 4) __builtin_trap();
  std::remove(path.c_str());
  return 0;
}
