// What the benchmarks that write data files share: a folder of their own under /tmp, made once
// per run, so benchmarks running side by side never share a file ("/tmp" itself when it cannot
// be made); and the data file's modules started afresh (buffer pool included).
#pragma once
#include <cstdlib>
#include <string>

#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "TempBuffer.h"

namespace qm::bench {

inline std::string TempFolder(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "_XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string("/tmp");
}

inline void StartDataFileModules() {
  InitModule_Buffer();
  InitModule_DataFile();
  InitModule_Pulsed();
  InitModule_PulsedFile();
  InitModule_AmplTreeFile();
  InitModule_MarkerBase();
  InitModule_MarkerFile();
  InitModule_TempBuffer();
}

}  // namespace qm::bench
