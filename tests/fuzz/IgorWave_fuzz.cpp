// Feeds arbitrary bytes to the Igor binary wave reader and to the appending writer: a read must
// give a result code and never write past the points asked for; an append either leaves the
// file as it was or leaves a version 2 wave whose length, wave size and point count agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

#include "IOBytes.h"
#include "IgorBinary.h"

namespace {

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = "/tmp/qm-igorfuzz-" + std::to_string(getpid());
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data), std::streamsize(size));
  }
  const int32_t maxPoints = size > 0 ? 1 + data[0] % 64 : 1;
  for (WaveElementKind kind = 0; kind <= 3; ++kind) {
    // One guard value after the points asked for catches a write past them.
    std::vector<double> out(size_t(maxPoints) + 1, 0.0);
    out.back() = 12345.0;
    FileHandle file{};
    if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file)) return 0;
    int32_t count = -1;
    const int32_t r = ReadIgorData_IgorBinary(file, out.data(), kind, maxPoints, count);
    Close_IOBytes(file);
    if (out.back() != 12345.0) abort();
    if (count < 0 || count > maxPoints || (r != 0 && count != 0)) abort();
  }
  // Appending four floats.
  const std::string before = Slurp(path);
  const float more[4] = {1, 2, 3, 4};
  if (WriteWave_IgorBinary(more, 4, RealWave_IgorBinary, RealWave_IgorBinary, false, 1, "", "",
                           "", path.c_str(), true)) {
    const std::string after = Slurp(path);
    int32_t waveSize = 0, points = 0;
    if (after.size() < 142) abort();
    std::memcpy(&waveSize, after.data() + 2, 4);
    std::memcpy(&points, after.data() + 58, 4);
    if (after.size() != before.size() + 16 || int64_t(waveSize) + 16 != int64_t(after.size()) ||
        int64_t(waveSize) != 126 + int64_t(points) * 4)
      abort();
  } else if (Slurp(path) != before) {
    abort();
  }
  return 0;
}
