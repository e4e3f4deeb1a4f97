// platform/files/WrittenFiles.h
// What this program has written and not yet forced to the disk: the files it opened for
// writing (while open, and after they were closed until a sync reached them) and the folders
// whose entries it changed. A sync of a volume forces exactly these to the disk instead of
// every file of every program on the volume, so that it waits for the program's own data and
// for nothing else, with the same promise for that data: every byte the program wrote to the
// volume before the sync, in files still open or already closed, renamed or not, is on the
// disk after it, and so are the names it made, changed or removed.
//
// Files and folders are known by descriptors (the program's own while a file is open, a
// duplicate kept from its close on), so renames and changes of the current folder lose none
// of them. Where the program wrote something that cannot be named that way (too many closed
// files waiting, a descriptor that cannot be duplicated), the volume's next sync is a sync of
// the whole volume again, as it was before, and no promise is lost.
//
// Used by FileCalls.cpp only; the calls below are its hooks around the system's file calls.
#pragma once
#include <string>
#include <vector>

#include "FileCalls.h"

namespace qm::platform::written {

// A file was opened for writing (kOpen* flags of the open); path as opened.
void Opened(int fd, const std::string& path, unsigned flags);
// The descriptor's file is changed (written, cut, its permissions set).
void Changed(int fd);
// Before the descriptor is closed.
void Closing(int fd);
// A sync of the descriptor's file is about to be made; AfterSync tells how it went.
bool BeforeSync(int fd);
void AfterSync(int fd, bool wasChanged, bool ok);
// A name in the folder holding path was made, changed or removed.
void NameChanged(const std::string& path);
// A file was removed or replaced: closed files waiting for a sync that no name reaches any
// more are let go (their data needs no sync and their space goes back to the volume).
void Removed();
// The folder open as folderFd is about to be synced on its own (after one replaced file):
// it needs no second sync unless this one fails.
void FolderSyncing(int folderFd);
void FolderSyncFailed(int folderFd);
// A file written outside these calls.
void NoteFile(const std::string& path);

// Forces what the program wrote on the volume holding path (true) or on every volume (false)
// to the disk; false with errno of the first failure.
bool Sync(const std::string& path, bool oneVolume);

// Test seam.
void Record(bool on);
std::vector<SyncRecord> Recorded();

} // namespace qm::platform::written
