/*
 * Backs tests with a scratch folder on disk and with whole-file reads and writes in binary mode,
 * which keep byte offsets exact.
 */
#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qm::test {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string templ = std::string(base && *base ? base : "/tmp") + "/quellmar-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so templ then holds the real folder's name.
  if (!mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  path_ = templ;
}

TempDir::~TempDir() {
  std::error_code ec;
  // With the error code, a failed removal is ignored instead of throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string OnlyDataFile(const std::string& folder) {
  std::string found;
  int n = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".dat") {
      found = e.path().string();
      ++n;
    }
  return n == 1 ? found : std::string();
}

std::string ReadFileBytes(const std::string& path) {
  // A file that cannot be opened gives an empty string, just as an empty file does.
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

}  // namespace qm::test
