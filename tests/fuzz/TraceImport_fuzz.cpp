// Feeds arbitrary bytes to the single-trace import readers (ASCII lines with prefix letters and
// raw 4-byte reals): any content must give a full trace or a reported shortfall, and no reader
// may write past the trace's points.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "IOBytes.h"
#include "TreeProcs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/qm-tracefuzz-" + std::to_string(getpid());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const int32_t count = size > 0 ? 1 + data[0] % 64 : 1;
  // One guard value after the trace's points catches a write past them.
  std::vector<float> out(size_t(count) + 1, 0.0f);
  out.back() = 12345.0f;
  for (int kind = 0; kind < 2; ++kind) {
    FileHandle file{};
    if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file)) return 0;
    int32_t line = 0;
    const qm::TraceFileRead r = kind == 0 ? qm::ReadAsciiTrace(file, out.data(), count, line)
                                          : qm::ReadBinaryTrace(file, out.data(), count);
    Close_IOBytes(file);
    if (out.back() != 12345.0f) abort();
    if (r == qm::TraceFileRead::Conversion && line < 1) abort();
  }
  return 0;
}
