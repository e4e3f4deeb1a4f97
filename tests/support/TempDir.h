#pragma once
#include <string>

namespace qm::test {

// A fresh folder under the system's temporary folder, removed with everything in it
// when the object goes away. path() ends without a slash.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Whole-file helpers for tests that check bytes at offsets.
std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);

// The one data file (".dat") of the folder; "" when there is none or several.
std::string OnlyDataFile(const std::string& folder);

}  // namespace qm::test
