// The File menu's smaller commands on the open data file set: new groups and experiments,
// merging another file, byte-order conversion, the file and disk status on the console, and the
// guards other modules ask before they touch files.
#include <cstring>
#include <string>

#include "Alert.h"
#include "DataFile.h"
#include "Decode.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "FileMerge.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "ModDialog.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

TreeHandle* T() { return State_StimBase.CurrTree; }
bool IsOpen() { return T() && T()->DataFile.IsOpen; }

std::string Text(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

void UpdateMenu_47() { qm::AnnounceDataFile({qm::DataFileNews::MenusChanged}); }

// Whether the removal of a group's unstored tail (keeping the group) takes anything away.
bool HasNonStoredTail(void* group) {
  if (!group) return false;
  void* series = Get_Tree(group, Entries_Tree(group));
  if (!series) return false;
  if (!GetStore_Tree(series)) return true;
  void* trace = SearchLast_Tree(group, TraceLevel_Pulsed);
  return trace && !GetStore_Tree(trace);
}

// Removes the unstored tail of the last group (keeping the group), telling the windows first;
// whether anything went.
bool DropNonStoredTail(TreeHandle& t, bool& selectionChanged) {
  void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  // The windows let go of the records that are about to go (the oscilloscope still shows the
  // traces of an unstored series), so that none of them draws from a freed record.
  const bool removing = HasNonStoredTail(last);
  if (removing) qm::AnnounceDataFile({qm::DataFileNews::Removing});
  if (last) RemoveNonStored_FileIO(last, selectionChanged, true);
  return removing;
}

bool CreateGroup_91(int32_t experiment, const char* word) {
  const std::string w(word);
  if (!IsOpen() || !T()->DataRoot) {
    WriteLine_TermIO("Cannot create new " + w + ": no open file. ");
    return false;
  }
  TreeHandle& t = *T();
  DoUpdate_FileIO();
  bool changed = false;
  const bool removing = DropNonStoredTail(t, changed);
  void* last = Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot));
  GroupRecord* group = nullptr;
  if (!AddGroup_TreeTools(t.DataTree, t.DataRoot, group, experiment, 0)) {
    Beep_Alert();
    WriteLine_TermIO("Cannot create new " + w + ": allocation error. ");
    return false;
  }
  WriteLine_TermIO("New " + w + " \"" + Text(group->Label, sizeof group->Label) + "\" created. ");
  // Made, also when the store of the set before it failed.
  qm::RecordWorkDone();
  TellEditNotStored_FileIO();
  // The tree view selects the newest node of its level below the group that was last, else
  // the new group itself.
  void* selected = group;
  if (Settings_Setup.ShowLevel > 1) selected = SearchLast_Tree(last, Settings_Setup.ShowLevel);
  // Without such a node the tree view would go on listing, and selecting, the records just
  // dropped: it shows the new group instead.
  if (!selected && removing) selected = group;
  if (selected) {
    qm::DataFileNote note{qm::DataFileNews::Selected};
    note.root = selected;
    qm::AnnounceDataFile(note);
  }
  return true;
}

bool DoConvert_90(bool toBigEndian) {
  // Whoever asked (a partner's Set line too) hears why nothing was converted.
  if (!IsOpen()) {
    WriteAlertLine_TermIO("No data file is open: there is nothing to convert.");
    return false;
  }
  if (!T()->Writable) {
    const std::string path = Text(T()->DataFilePath, sizeof T()->DataFilePath);
    WriteAlertLine_TermIO("The data file \"" + path.substr(path.rfind('/') + 1) +
                          "\" is open read-only: it is not converted.");
    return false;
  }
  if (!FileAccessAllowed_FileIO()) return false;
  const bool converted = toBigEndian ? ConvertToPPC_DataFile() : ConvertToIntel_DataFile();
  if (converted && IsOpen() && DoStoreTreeFiles_73(false)) {
    qm::AnnounceDataFile({qm::DataFileNews::Updated});
    FlushFile_IOFiles(T()->DataFilePath, 255);
  }
  if (IsOpen()) T()->NativeOrder = IsNative_DataFile();
  UpdateMenu_47();
  return converted;
}

void FileInfo_49() {
  if (!IsOpen()) return;
  constexpr uint8_t kOptionKeys = (1u << 3) | (1u << 6);
  if ((KeyDown_ModDialog() & kOptionKeys) == 0) return;
  TreeHandle& t = *T();
  if (t.FileKind == 2 || t.FileKind == 3) {
    DataFileHeader header{};
    if (ReadHeader_DataFile(header, t.DataFile, false, false))
      ListHeader_DataFile(header);
    else
      WriteLine_TermIO("bundle file - error reading header!");
  } else if (t.FileKind == 1) {
    WriteLine_TermIO("has \"DATA\" header.");
  } else {
    WriteLine_TermIO("plain binary data file.");
  }
}

// Whether a pool file is to be treated as read-only: a read-only login locks every file; a
// file that opens for writing follows the configuration's lock; one that does not open is free
// to be created, except the vavar-generator pool, which the program must not replace unseen.
bool PoolReadOnly(const char* path, size_t capacity, bool isSetup, bool missingIsReadOnly) {
  if (qm::Login.isReadOnly()) return true;
  const std::string p = Text(path, capacity);
  FileHandle file;
  if (!p.empty() && Open_IOBytes(p.c_str(), int(p.size()) - 1, nullptr,
                                 FileOpenMode(ReadMode_IOBase | WriteMode_IOBase), file)) {
    Close_IOBytes(file);
    return isSetup ? false : State_StimBase.SetupReadOnly;
  }
  return missingIsReadOnly;
}

}  // namespace

bool FileAccessAllowed_FileIO() {
  const StateRecord& s = State_StimBase;
  if ((!s.AcquiringSeries && !s.OperationRunning) || s.RunState >= 5) return true;
  WriteAlertLine_TermIO("Cannot access files: still acquiring or busy... ");
  return false;
}

bool NewGroup_FileIO() {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot create new Group while acquiring !");
    return false;
  }
  return CreateGroup_91(Settings_Setup.NextExpNumber, "Group");
}

bool NewExperiment_FileIO() {
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot create new Experiment while acquiring !");
    return false;
  }
  if (!CreateGroup_91(Settings_Setup.NextExpNumber + 1, "Experiment")) return false;
  ++Settings_Setup.NextExpNumber;
  return true;
}

void TellEditNotStored_FileIO() {
  if (!IsOpen() || T()->Writable) return;
  const std::string path = Text(T()->DataFilePath, sizeof T()->DataFilePath);
  qm::WriteLeftOutLine("not stored: the data file \"" + path.substr(path.rfind('/') + 1) +
                       "\" is open read-only");
}

void SetNewExpNumber_FileIO() {
  if (!IsOpen() || !T()->Writable) return;
  DoUpdate_FileIO();
  TreeHandle& t = *T();
  auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
  if (!group || Entries_Tree(group) != 0) return;
  group->ExperimentNumber = Settings_Setup.NextExpNumber;
  const std::string label = "E-" + std::to_string(Settings_Setup.NextExpNumber);
  Assign_Strings(group->Label, std::string_view(label));
  qm::DataFileNote note{qm::DataFileNews::Selected};
  note.root = group;
  qm::AnnounceDataFile(note);
}

void DoMerge_FileIO() {
  if (!IsOpen() || !FileAccessAllowed_FileIO()) return;
  std::string folder = Text(T()->DataFilePath, sizeof T()->DataFilePath);
  folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
  char path[256] = {};
  Assign_Strings(path, std::string_view(folder));
  if (!SelectFile_FileIO(path, "Data file to merge", ".dat", 3, false)) return;
  SetWaitCursor_Mouse();
  DoUpdate_FileIO();
  // An unstored series must not end up in front of the merged groups: it would stay there for
  // good, and the stimulus indices of the merged sweeps would count its stimulation, which the
  // stored stimulus tree leaves out, so every merged sweep would name the wrong stimulation.
  bool changed = false;
  if (DropNonStoredTail(*T(), changed) && changed) {
    qm::DataFileNote note{qm::DataFileNews::Selected};
    note.root = Get_Tree(T()->DataRoot, Entries_Tree(T()->DataRoot));
    qm::AnnounceDataFile(note);
  }
  bool savedUpdates = false;
  BlockAsyncUpdates_DialogUt(savedUpdates);
  if (Merge_FileMerge(path) != qm::kMergeFailed) qm::RepairAfterMerge_FileIO();
  // A merge ends as an open does: the storing controls, the tree view, the markers window and
  // the parameters window show the set afresh.
  qm::AnnounceDataFile({qm::DataFileNews::OpenEnded});
  qm::AnnounceDataFile({qm::DataFileNews::MemoryChanged});
  RestoreAsyncUpdates_DialogUt(savedUpdates);
  SetArrowCursor_Mouse();
}

void DoConvertToPPC_FileIO() { DoConvert_90(true); }
void DoConvertToIntel_FileIO() { DoConvert_90(false); }

void WriteFileStatus_FileIO() {
  if (!IsOpen()) {
    WriteLine_TermIO("NO open file.");
    return;
  }
  TreeHandle& t = *T();
  WriteString_TermIO(t.Writable ? "read-write" : "read-only");
  WriteString_TermIO(" file:  \"");
  WriteFileName_FileIO(t.DataFilePath);
  WriteLine_TermIO("\".");
  WriteString_TermIO("length: ");
  int32_t length = 0;
  const std::string path = Text(t.DataFilePath, sizeof t.DataFilePath);
  if (Lookup_IOFiles(std::string_view(path), length))
    WriteString_TermIO(std::to_string(length / 1024));
  else
    WriteString_TermIO("???");
  WriteString_TermIO(" kb;   ");
}

void WriteFreeSpace_FileIO() {
  std::string folder = IsOpen() ? Text(T()->DataFilePath, sizeof T()->DataFilePath)
                                : Text(Settings_Setup.DataFile, sizeof Settings_Setup.DataFile);
  folder.resize(folder.rfind('/') == std::string::npos ? 0 : folder.rfind('/') + 1);
  if (folder.empty()) folder = ".";
  double bytes = 0;
  if (!FreeSpace_IOFiles(bytes, folder.c_str(), int(folder.size()) - 1)) return;
  if (bytes < 1) {
    WriteAlertLine_TermIO("  ##  DISK IS FULL ! ##  ");
    return;
  }
  char number[32] = {};
  Engineering_Decode(bytes, number, 7);
  std::string text(number, strnlen(number, sizeof number));
  // The unit prefix stands apart from the digits.
  if (text.size() >= 7 && text[6] != ' ') text.insert(6, " ");
  WriteString_TermIO("free disk space:" + text);
  WriteLine_TermIO("B. ");
}

void DoInfo_FileIO() {
  WriteLn_TermIO();
  if (IsOpen()) {
    if (Storing_FileIO()) WriteLine_TermIO("Storing to disk ENABLED,");
    WriteFileStatus_FileIO();
  } else {
    WriteString_TermIO("NO open file - ");
  }
  WriteFreeSpace_FileIO();
  FileInfo_49();
  qm::AnnounceDataFile({qm::DataFileNews::MemoryChanged});
}

void OnlineReadOnly_FileIO() {
  State_StimBase.OnlineReadOnly =
      PoolReadOnly(Settings_Setup.OnlineFile, sizeof Settings_Setup.OnlineFile, false, false);
}

void PgfReadOnly_FileIO() {
  State_StimBase.PgfReadOnly =
      PoolReadOnly(Settings_Setup.PgfFile, sizeof Settings_Setup.PgfFile, false, true);
}

void ProtReadOnly_FileIO() {
  State_StimBase.ProtReadOnly =
      PoolReadOnly(Settings_Setup.ProtocolFile, sizeof Settings_Setup.ProtocolFile, false, false);
}

void SolFileReadOnly_FileIO() {
  if (Settings_Setup.SolBaseFile[0] == 0) {
    State_StimBase.SolReadOnly = false;
    return;
  }
  State_StimBase.SolReadOnly =
      PoolReadOnly(Settings_Setup.SolBaseFile, sizeof Settings_Setup.SolBaseFile, false, false);
}
