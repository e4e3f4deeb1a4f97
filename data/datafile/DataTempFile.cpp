// data/datafile/DataTempFile.cpp
#include "DataTempFile.h"

#include <string>

#include "Alert.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

// folder (may be empty: then the data file's own path) + the data file's name, ".tmp".
std::string TempPathFor(const char* folder, int folderHigh, const char* dataPath, int high) {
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
  Concat_Strings(path, ".tmp");
  return path;
}

// Opens for reading and writing, shared, created when missing but never emptied.
bool OpenKeeping(const std::string& path, FileHandle& handle) {
  int32_t length = 0;
  const FileOpenMode mode = ReadMode_IOBase | WriteMode_IOBase | SharedMode_IOBase;
  if (!Lookup_IOFiles(path.c_str(), int(path.size()), length))
    return Open_IOBytes(path.c_str(), int(path.size()), nullptr, mode | CreateMode_IOBase, handle);
  return Open_IOBytes(path.c_str(), int(path.size()), nullptr, mode, handle);
}

}  // namespace

bool Open_DataTempFile(const char* dataFilePath, int high) {
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t) return false;
  std::string path = TempPathFor(Settings_Setup.TempPath, 255, dataFilePath, high);
  bool opened = OpenKeeping(path, t->TempFile);
  // A data file on a write-protected volume, or in a folder this user may not write to, keeps
  // its temporary file in the common folder.
  if (!opened && (GetError_IOFiles() == -44 || GetError_IOFiles() == -54)) {
    path = TempPathFor(Settings_Setup.CommonPath, 255, dataFilePath, high);
    opened = OpenKeeping(path, t->TempFile);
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
  Delete_IOFiles(t->TempFilePath, 255);
  qm::AnnounceDataFile({qm::DataFileNews::MenusChanged});
}
