#pragma once
#include <string>
#include <vector>

#include "MacEnv.h"

namespace qm::test {

// The program started with these arguments after its own name: the command line built from
// them as the start builds it (argv ending in a null pointer, as the system passes it).
inline void SetArguments(std::vector<std::string> args) {
  args.insert(args.begin(), "quellmar");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  qm::BuildCommandLine(int(args.size()), argv.data());
}

}  // namespace qm::test
