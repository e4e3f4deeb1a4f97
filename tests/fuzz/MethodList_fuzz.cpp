// Feeds arbitrary bytes to the method list reader, once as the ".mth" file beside a data file
// and once as the bundle's method item; whatever was read is written back, read again and must
// come back the same.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

#include "Buffer.h"
#include "DataFile.h"
#include "IOBytes.h"
#include "MethodProcs.h"

namespace {

std::vector<std::string> Entries(MethodList list) {
  std::vector<std::string> out;
  static char buffer[WorkBufferBytes_MethodBase];
  for (int32_t n = 1; n <= GetEntries_MethodProcs(list); ++n) {
    char message[256] = "";
    int32_t length = 0;
    if (!GetMethod_MethodProcs(list, n, buffer, sizeof buffer, length, message)) std::abort();
    out.emplace_back(buffer, size_t(length));
  }
  return out;
}

void Write(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string base = "/tmp/qm-methodfuzz-" + std::to_string(getpid());
  static const std::string dat = base + ".dat", mth = base + ".mth";
  static bool once = [] {
    InitModule_Buffer();
    return true;
  }();
  (void)once;
  char message[256] = "";
  MethodList list = nullptr;
  if (!Create_MethodProcs(list, "MethodFuzz.OR", message)) return 0;

  // As the file beside the data file.
  Write(mth, data, size);
  FileHandle none;
  DataFileHeader header{};
  (void)LoadFromFile_MethodProcs(list, dat.c_str(), none, header, false, message);

  // As the bundle item: the bytes after an 8-byte lead, the item's length from its first bytes.
  Write(dat, data, size);
  FileHandle file;
  if (Open_IOBytes(dat.c_str(), int(dat.size()) - 1, nullptr, ReadMode_IOBase, file)) {
    header.Items = size > 0 ? 9 + data[0] % 2 - 1 : 9;
    int32_t start = 0, length = 0;
    if (size >= 8) {
      std::memcpy(&start, data, 4);
      std::memcpy(&length, data + 4, 4);
    }
    header.BundleItems[8] = {start % 64, length % 4096, ".mth"};
    (void)LoadFromFile_MethodProcs(list, dat.c_str(), file, header, true, message);
    Close_IOBytes(file);
  }

  // What was read survives a store and a load unchanged.
  const std::vector<std::string> read = Entries(list);
  if (StoreToFile_MethodProcs(list, dat.c_str(), true, message) && !read.empty()) {
    MethodList again = nullptr;
    if (Create_MethodProcs(again, "MethodFuzzAgain.OR", message)) {
      FileHandle unused;
      DataFileHeader plain{};
      if (!LoadFromFile_MethodProcs(again, dat.c_str(), unused, plain, false, message) ||
          Entries(again) != read)
        std::abort();
      Shutdown_MethodProcs(again);
    }
  }
  Shutdown_MethodProcs(list);
  std::remove(mth.c_str());
  std::remove(dat.c_str());
  return 0;
}
