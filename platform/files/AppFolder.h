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

// One running program per folder. The lock is the system's lock on the file "Quellmar.lock" in
// the folder, held from the start to the end of the program: the system drops it whenever the
// holder ends, also by a crash or kill -9, so a lock never outlives its program. The holder
// writes who it is into the file (process, machine, start time) for the message of a second
// start, which takes the lock or reads that file and changes nothing. The lock is taken only
// on a plain file of this user with no other name: a link, a FIFO, a device or a folder under
// that name refuses the start with the reason, and nothing is written into it.
struct AppFolderLock {
  bool held = false;
  std::string holder; // the running program that holds it, as it wrote itself; may be empty
  std::string reason; // why the lock could not be taken, when no other program holds it
};

// Takes the lock of the prepared folder (PrepareAppFolder); taking it again while this program
// holds it changes nothing.
AppFolderLock LockAppFolder();
// Lets the lock go (the end of the program; tests).
void UnlockAppFolder();
// The text a user reads when the lock is not taken: names the folder and the running program.
std::string AppFolderLockMessage(const AppFolderLock& lock);

// Read-only files shipped with the program: <exe>/../share/quellmar/ after an install,
// else the source tree the program was built from. Never written. "" when neither exists.
std::string ResourceFolder();

} // namespace qm::platform
