// Feeds arbitrary bytes as the in-file of a receiver and runs its passes: the header test, the
// line reader, the dispatch of every command word (the program's command set first, then the
// transport words) and the reply block. The first byte picks the
// channel (one connection polling or bidirectional, or region 0 or 1 of two connections) and
// whether a valid header comes first, and whether imaging is on (so that the imaging
// application's messages reach the program's handling of their values). With two connections
// nothing may be written outside the receiver's own region of the out-file, and the files keep
// their length.
#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "BatchComm.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "IOBase.h"
#include "MacrosTools.h"
#include "ModMenus.h"
#include "Photometry.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TSComm.h"
#include "TermIO.h"

// Commands that measure or lay out text load the system's font libraries, which keep caches for
// the whole process.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig\nleak:libQt6\nleak:libfreetype\nleak:libglib\n";
}

namespace {

constexpr size_t kRegion = 1u << 20;

void Nothing() {}

void Write(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  f.close();
  ::chmod(path.c_str(), 0600);
}

std::string Read(const std::string& path) {
  std::ifstream f(path, std::ios::binary | std::ios::ate);
  std::string bytes(size_t(std::max<std::streamoff>(0, f.tellg())), '\0');
  f.seekg(0);
  f.read(bytes.data(), std::streamsize(bytes.size()));
  bytes.resize(size_t(f.gcount()));
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string folder = [] {
    const std::string f = (std::filesystem::temp_directory_path() /
                           ("qm-batchfuzz-" + std::to_string(std::random_device{}())))
                              .string();
    std::filesystem::create_directory(f);
    ::chmod(f.c_str(), 0700);
    return f;
  }();
  static bool once = [] {
    InitModule_Buffer();
    InitModule_EncodeUt();
    Initialize_IOBase();
    InitModule_TermIO();
    InitModule_ModMenus();
    InitModule_MacrosTools();
    InitModule_Photometry();
    // Debug logs asked for by the bytes go to the fuzzer's own folder.
    const std::string dir = folder + "/";
    Assign_Strings(DefaultDir_IOBase, dir.c_str(), int(dir.size()) - 1);
    return true;
  }();
  (void)once;
  if (size == 0) return 0;
  const uint8_t mode = data[0] % 4;
  const bool header = (data[0] & 4) != 0;
  Settings_Setup.ImagingKind = (data[0] & 16) != 0 ? 1 : 0;
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  if (header) bytes = "+00000002\n" + bytes;

  const std::string in = folder + "/ZorvBatch.In", out = folder + "/ZorvBatch.Out";
  InitModule_BatchComm();
  WriteToTermIO_BatchComm = (data[0] & 8) != 0;
  Assign_Strings(InFile_BatchComm, in.c_str(), int(in.size()) - 1);
  Assign_Strings(OutFile_BatchComm, out.c_str(), int(out.size()) - 1);
  const bool several = mode >= 2;
  const int32_t region = mode == 3 ? 1 : 0;
  if (several) {
    // The sender starts its files zero-filled; the block goes into the receiver's region.
    std::string file(2 * kRegion, '\0');
    file.replace(region * kRegion, std::min(bytes.size(), kRegion), bytes, 0, kRegion);
    Write(in, file);
    Write(out, std::string(2 * kRegion, '\0'));
  } else {
    Write(in, "");
  }
  if (!Startup_BatchComm(false, mode != 1, several ? 2 : 1, region)) return 0;
  if (!several) Write(in, bytes);  // the other side writes after the start
  for (int pass = 0; pass < 2 && Running_BatchComm(); ++pass) {
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_BatchComm(Process_TSCommands, Nothing, Nothing);
  }
  if (several) {
    const std::string written = Read(out);
    if (written.size() != 2 * kRegion) std::abort();
    const size_t other = (1 - region) * kRegion;
    if (written.find_first_not_of('\0', other) < other + kRegion) std::abort();
    if (Read(in).size() != 2 * kRegion) std::abort();
  }
  Shutdown_BatchComm();
  return 0;
}
