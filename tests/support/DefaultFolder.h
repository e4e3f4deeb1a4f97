#pragma once
#include <string>

#include "IOBase.h"
#include "Strings.h"
#include "TempDir.h"

namespace qm::test {

// A fresh temporary folder that is the program's default folder (where switch files such as
// "ITCDebug.On" are looked for and trace files are written) while it lives; the folder that
// was the default before comes back when it goes away.
class DefaultFolder {
 public:
  DefaultFolder() : saved_(DefaultDir_IOBase) {
    Assign_Strings(DefaultDir_IOBase, (dir_.path() + "/").c_str(), 255);
  }
  ~DefaultFolder() { Assign_Strings(DefaultDir_IOBase, saved_.c_str(), 255); }
  DefaultFolder(const DefaultFolder&) = delete;
  DefaultFolder& operator=(const DefaultFolder&) = delete;
  const std::string& path() const { return dir_.path(); }
  std::string file(const std::string& name) const { return dir_.file(name); }

 private:
  TempDir dir_;
  std::string saved_;
};

}  // namespace qm::test
