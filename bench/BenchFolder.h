// A folder of its own under /tmp for a benchmark's files, made once per run, so benchmarks
// running side by side never share a file; "/tmp" itself when it cannot be made.
#pragma once
#include <cstdlib>
#include <string>

namespace qm::bench {

inline std::string TempFolder(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

}  // namespace qm::bench
