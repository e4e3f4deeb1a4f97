#include "Launch.h"

#include <vector>

#include "SysPlatform.h"

namespace qm::platform {

bool LaunchApplication(const std::string& programPath, const std::string& documentPath, bool /*inBackground*/) {
  if (programPath.empty()) return false;
  // StartProgram puts the program path in front as argv[0] itself.
  std::vector<std::string> args;
  if (!documentPath.empty()) args.push_back(documentPath);
  return StartProgram(programPath, args);
}

}  // namespace qm::platform
