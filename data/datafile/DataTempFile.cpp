// data/datafile/DataTempFile.cpp
#include "DataTempFile.h"

#include <cerrno>
#include <string>

#include "Alert.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SysPlatform.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

namespace pf = qm::platform;

// folder (may be empty: then the data file's own path) + the data file's name, without ".tmp".
std::string TempStemFor(const char* folder, int folderHigh, const char* dataPath, int high) {
  char path[512] = {};
  if (Length_Strings(folder, folderHigh) > 0) {
    char name[256] = {};
    ExtractNameFromPath_IOBase(dataPath, high, name, 255);
    const std::string joined =
        qm::JoinPath(std::string_view(folder, size_t(Length_Strings(folder, folderHigh))), name);
    Assign_Strings(path, 511, joined.c_str(), int(joined.size()));
  } else {
    Assign_Strings(path, 511, dataPath, high);
  }
  StripExtension_IOBase(path);
  return std::string(path, size_t(Length_Strings(path, 511)));
}

// The file the set made, by what it is on the disk: only that one is ever deleted.
uint64_t MadeDevice_ = 0, MadeInode_ = 0;

// Makes the temporary file as a new file of its own: "<stem>.tmp", or where anything stands
// under that name (the user's file, a link, another program's temporary file) the first free
// "<stem>-<n>.tmp". Nothing standing there is opened, written or followed.
bool MakeNew(const std::string& stem, std::string& path, FileHandle& handle) {
  const FileOpenMode mode = ReadMode_IOBase | WriteMode_IOBase | SharedMode_IOBase |
                            CreateMode_IOBase | NewFileMode_IOBase | OwnFileMode_IOBase;
  for (int n = 0; n < 1000; ++n) {
    path = stem + (n == 0 ? std::string() : "-" + std::to_string(n)) + ".tmp";
    if (Open_IOBytes(path.c_str(), int(path.size()), nullptr, mode, handle)) {
      pf::PathInfo info;
      if (pf::StatFile(handle.FileRef, info)) {
        MadeDevice_ = info.device;
        MadeInode_ = info.inode;
      }
      return true;
    }
    if (Result_IOBase != -48 && Result_IOBase != NotOwnFile_IOBase) return false;
  }
  path = stem + ".tmp";
  return false;
}

bool Made(const pf::PathInfo& info) {
  return info.isRegular && !info.isLink && info.device == MadeDevice_ &&
         info.inode == MadeInode_;
}

// Deletes the file the set made under `path` in one step with the look at it: the name is
// first renamed to a hidden name of this program's own, where nobody puts a file in between;
// what the rename took is deleted when it is the set's file, and otherwise (a file put under
// the name since) given its name back. Told when that file cannot have its name back.
void DeleteMade(const std::string& path) {
  const std::string os = qm::OsPathOf(path);
  const size_t slash = os.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : os.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? os : os.substr(slash + 1);
  std::string aside;
  bool moved = false;
  for (int n = 0; n < 16 && !moved; ++n) {
    aside = folder + "." + name + "-closing-" + std::to_string(pf::ProcessId()) + "-" +
            std::to_string(n);
    moved = pf::RenamePath(os, aside, false);
    if (!moved && errno != EEXIST) return;  // gone already, or the folder takes no change
  }
  if (!moved) return;
  pf::PathInfo info;
  if (pf::StatPath(aside, info, false) && Made(info)) {
    (void)pf::RemovePath(aside);
    return;
  }
  if (pf::RenamePath(aside, os, false)) return;
  qm::WriteNoticeLine("The file \"" + name + "\" was put under the name of the temporary data "
                      "file, which is not deleted; it is kept as \"" + aside.substr(folder.size()) +
                      "\".");
}

}  // namespace

bool Open_DataTempFile(const char* dataFilePath, int high) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return false;
  std::string path;
  bool opened = MakeNew(TempStemFor(Settings_Setup.TempPath, 255, dataFilePath, high), path,
                        t->TempFile);
  // A data file on a write-protected volume, or in a folder this user may not write to, keeps
  // its temporary file in the common folder.
  if (!opened && (GetError_IOFiles() == -44 || GetError_IOFiles() == -54)) {
    opened = MakeNew(TempStemFor(Settings_Setup.CommonPath, 255, dataFilePath, high), path,
                     t->TempFile);
  }
  Assign_Strings(t->TempFilePath, path.c_str(), int(path.size()));
  if (opened) {
    WriteString_TermIO("Temporary data file opened: \"");
    WriteFileName_FileIO(path.c_str());
    WriteString_TermIO("\".  ");
    WriteLn_TermIO();
  } else {
    IOError_Alert("Creating temporary data file: ");
    WriteString_TermIO("Error opening temporary data file: \"");
    WriteFileName_FileIO(path.c_str());
    WriteString_TermIO("\".  ");
    WriteLn_TermIO();
  }
  // The Replay menu offers to delete computed traces only while the temporary file is open.
  qm::AnnounceDataFile({qm::DataFileNews::MenusChanged});
  return opened;
}

bool UseIt_DataTempFile(bool& useTempFile) {
  TreeHandle* t = State_StimBase.CurrTree;
  useTempFile = false;
  if (!t) return false;
  if (t->Writable) return true;
  useTempFile = true;
  if (t->TempFile.IsOpen) return true;
  return Open_DataTempFile(t->DataFilePath, 255);
}

int32_t GetWritePos_DataTempFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  int32_t length = 0;
  if (!t || !t->TempFile.IsOpen || !GetLength_IOBytes(t->TempFile, length)) return -1;
  return length;
}

void CloseAndDelete_DataTempFile() {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->TempFile.IsOpen) return;
  Close_IOBytes(t->TempFile);
  t->TempFile.IsOpen = false;
  DeleteMade(std::string(t->TempFilePath, strnlen(t->TempFilePath, sizeof t->TempFilePath)));
  qm::AnnounceDataFile({qm::DataFileNews::MenusChanged});
}
