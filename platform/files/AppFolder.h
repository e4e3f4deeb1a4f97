// platform/files/AppFolder.h
#pragma once
#include <string>

namespace qm::platform {

// Where the program keeps what a user owns: the configuration file, the log, the switch
// files, the key file, the dialog layouts and the pool files, with the data one level up
// ("../Data"). The executable's own folder is not writable after an install and would mix
// user files with build output, so the folder is $QUELLMAR_HOME when set, else
// ~/Quellmar/Program/.
struct AppFolderCheck {
  bool ok = false;
  std::string path;   // UTF-8, with a trailing '/'
  std::string reason; // why the folder cannot be used; empty when ok
};

// The folder the program would use, without touching the disk.
std::string AppFolderPath();

// Decides the folder, creates it (and missing parents) owner-only on first use, and checks
// it: it must be a folder and not writable by other users. Permissions of an existing
// folder are never widened. The answer is remembered until ForgetAppFolder.
AppFolderCheck PrepareAppFolder();

// The text a user reads when the folder cannot be used: names the path and the reason.
std::string AppFolderMessage(const AppFolderCheck& check);

// Tests change $QUELLMAR_HOME between cases.
void ForgetAppFolder();

// Read-only files shipped with the program: <exe>/../share/quellmar/ after an install,
// else the source tree the program was built from. Never written. "" when neither exists.
std::string ResourceFolder();

} // namespace qm::platform
