// What the benchmarks that write data files share: a folder of their own under /tmp, made once
// per run and removed at its end, so benchmarks running side by side never share a file ("/tmp"
// itself when it cannot be made); and the data file's modules started afresh (buffer pool
// included).
#pragma once
#include <cstdlib>
#include <string>
#include <vector>

#include "AmplTreeFile.h"
#include "Buffer.h"
#include "DataFile.h"
#include "FileCalls.h"
#include "MarkerBase.h"
#include "MarkerFile.h"
#include "OneScene.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "TempBuffer.h"

namespace qm::bench {

// The folders made by TempFolder go at the end of the run with the files in them: a
// benchmark's files are hundreds of megabytes, and runs that left them behind filled /tmp.
inline std::vector<std::string>& MadeFolders() {
  static std::vector<std::string> folders;
  return folders;
}

inline void RemoveMadeFolders() {
  for (const std::string& folder : MadeFolders()) {
    std::vector<qm::platform::FolderEntry> entries;
    if (qm::platform::ListFolder(folder, entries))
      for (const auto& e : entries)
        if (!e.isFolder) qm::platform::RemovePath(folder + "/" + e.name);
    qm::platform::RemovePath(folder);
  }
  MadeFolders().clear();
}

inline std::string TempFolder(const std::string& stem) {
  std::string pattern = "/tmp/" + stem + "_XXXXXX";
  if (!mkdtemp(pattern.data())) return "/tmp";
  if (MadeFolders().empty()) std::atexit(RemoveMadeFolders);
  MadeFolders().push_back(pattern);
  return pattern;
}

// Removes the files of a benchmark's set at `base` (path without extension), so that the next
// round starts afresh.
inline void RemoveSetFiles(const std::string& base) {
  for (const char* ext : {".dat", ".pul", ".pgf", ".amp", ".sol", ".onl", ".mrk", ".mth", ".txt",
                          ".own", ".tmp", ".da0", ".old", ".pu1", ".pg1", ".am1", ".so1", ".on1",
                          ".mr1"})
    qm::platform::RemovePath(base + ext);
}

inline void StartDataFileModules() {
  EndScene();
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
