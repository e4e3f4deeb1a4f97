// protocols/ProtProcsPool.cpp
// The protocol pool as a whole: loading, storing and merging ".pro" files, the name rules,
// creating, copying, moving and deleting protocols, and the six protocol buttons.
#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "Decode.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "LoginLink.h"
#include "MainMenus.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "OpenSet.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFile.h"
#include "ProtFill.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "RemoteLink.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

constexpr int32_t kButtons = 6;
constexpr int32_t kScrollStep = 5;

std::string Field(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

int32_t PoolCount() {
  return ProtocolRoot_ProtBase != nullptr ? Entries_Tree(ProtocolRoot_ProtBase) : 0;
}

ProtocolRecord* PoolProtocol(int32_t n) {
  if (ProtocolRoot_ProtBase == nullptr) return nullptr;
  return static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, n));
}

std::string Name(const ProtocolRecord* p) {
  return p != nullptr ? Field(p->Name, sizeof p->Name) : std::string();
}

void SetName(ProtocolRecord* p, const std::string& name) {
  Assign_Strings(p->Name, 31, name.c_str(), int(name.size()));
}

void Notebook(const std::string& line) { WriteLine_TermIO(line); }

bool Locked() { return qm::ConfigurationLocked() || State_StimBase.ConfigLocked; }

TreePtr DefinePoolTree(const char* heap) {
  if (RamSizes_ProtTree[2] < int32_t(sizeof(ProtocolEventRecord))) InitModule_ProtTree();
  return Define_Tree(heap, int(std::strlen(heap)) - 1, 3, RamSizes_ProtTree, 3, FileSizes_ProtFile,
                     3, FileToRam_ProtFile, RamToFile_ProtFile, RecordInit_ProtFile);
}

// The pool scroll rule: mode 0 back, 1 forward, 2 beginning, 3 end, anything else only
// clamps; n entries (at least 1), v visible slots, step s.
void PoolScroll(int32_t mode, int32_t n, int32_t& active, int32_t& offset) {
  n = std::max(n, 1);
  const int32_t step = std::min(kScrollStep, n);
  int32_t k = active + offset;
  switch (mode) {
  case 0: offset -= step; break;
  case 1: offset += step; break;
  case 2: offset = 0; k = 1; break;
  case 3: offset = n; k = n; break;
  default: break;
  }
  if (offset < -1) {
    offset = 0;
    k = 1;
  } else if (offset == -1) {
    offset = 0;
  } else {
    const int32_t largest = std::max(n - kButtons, 0);
    if (offset > largest) offset = largest;
  }
  active = std::clamp(k - offset, int32_t(1), kButtons);
}

// Refreshes every view of the pool.
void UpdateGUI_113(bool update) {
  SetProtocolPool_ProtProcs(update);
  UpdateEvents_ProtDialog(true);
  qm::ControlWindow.updateProtocolPool(true);
  InsertProtocolNames_MainMenus();
  UpdateProtocolList_ProtFill();
}

void TrimName_125(std::string& name) {
  const size_t first = name.find_first_not_of(' ');
  if (first == std::string::npos) {
    name.clear();
    return;
  }
  name = name.substr(first, name.find_last_not_of(' ') - first + 1);
}

bool ProtocolExists_124(const std::string& name) {
  for (int32_t i = 1; i <= PoolCount(); ++i)
    if (Name(PoolProtocol(i)) == name) return true;
  return false;
}

bool ValidName_126(std::string& name) {
  TrimName_125(name);
  if (name.empty()) {
    OK_Alert("Empty Name String !");
    return false;
  }
  if (ProtocolExists_124(name)) {
    OK_Alert("Name already taken !");
    return false;
  }
  return true;
}

bool NewProtocolName_127(const char* prompt, std::string& name) {
  char text[32] = "";
  Assign_Strings(text, 31, name.c_str(), int(name.size()));
  std::string edited;
  if (EditString_Alert(prompt, int(std::strlen(prompt)) - 1, text, 31)) {
    edited = text;
    if (ValidName_126(edited)) {
      name = edited;
      return true;
    }
  }
  LastSelectedItem_ModDialog = 0;
  return false;
}

// The active button and offset as they were before a selection; put back when it fails.
void Restore(int32_t active, int32_t offset) {
  ActiveProtIndex_ProtBase = active;
  ProtScrollOffset_ProtBase = offset;
  SetProtocolPool_ProtProcs(true);
}

bool Selecting() { return ActiveSelectionMode_ModDialogTools == kStillSelecting; }

}  // namespace

bool UniqueName_120(char* name, int high, const ProtocolRecord* except, bool ask) {
  const std::string given = name != nullptr ? Field(name, size_t(high) + 1) : std::string();
  for (;;) {
    char text[32] = "";
    Assign_Strings(text, 31, given.c_str(), int(given.size()));
    if (ask && !EditString_Alert("Name of new Protocol:", text)) return false;
    if (NameIsUnique_ProtProcs(text, 31, except)) {
      Assign_Strings(name, high, text, 31);
      return true;
    }
    if (Choice_Alert("Protocol name must be unique!", "Cancel", "New Name", "", 2) != 2)
      return false;
    ask = true;
  }
}

bool NameIsUnique_ProtProcs(const char* name, int high, const ProtocolRecord* except) {
  std::string wanted = name != nullptr ? Field(name, size_t(std::max(high, -1) + 1)) : "";
  if (wanted.size() > 31) wanted.resize(31);
  for (int32_t i = 1; i <= PoolCount(); ++i) {
    const ProtocolRecord* p = PoolProtocol(i);
    if (p != except && Name(p) == wanted) return false;
  }
  return true;
}

bool FindProtocolByName_ProtProcs(const char* name, int high, ProtocolRecord*& protocol,
                                  int32_t report) {
  protocol = nullptr;
  const std::string wanted = name != nullptr ? Field(name, size_t(std::max(high, -1) + 1)) : "";
  std::string message;
  if (wanted.empty()) {
    message = " ## Protocol name is empty ## ";
  } else {
    for (int32_t i = 1; i <= PoolCount(); ++i) {
      if (Name(PoolProtocol(i)) == wanted) {
        protocol = PoolProtocol(i);
        return true;
      }
    }
    message = " ## Protocol not found: \"" + wanted + "\" ## ";
  }
  if (report == 1)
    WriteAlertLine_TermIO(message);
  else if (report == 2)
    OK_Alert(message);
  return false;
}

// ---- loading, storing, merging ------------------------------------------------------------

namespace {
bool ReadPool(bool ask, bool useDefault, bool named);

// The full path of the file the pool was read from when reading stopped before its end;
// empty when the pool holds all of its file. Storing the pool over that file would lose what
// was not read, so it is not done unasked.
std::string IncompleteFile;

std::string FullPath(const std::string& path) {
  char full[256] = "";
  Assign_Strings(full, 255, path.c_str(), int(path.size()));
  GetFullPath_FileIO(full, 255);
  return Field(full, sizeof full);
}

// TRUE when the pool may be stored in the file: it is not the file read in part, or the user
// chose to replace it; the answer by default keeps the file.
bool MayOverwrite(const char* file) {
  if (IncompleteFile.empty() || FullPath(file) != IncompleteFile) return true;
  int32_t length = 0;
  if (!Lookup_IOFiles(file, int(std::strlen(file)) - 1, length)) return true;
  const std::string message =
      "This protocol file was read only in part: what follows the line where reading stopped "
      "is not in the pool, and saving over the file loses it.\r\"" + IncompleteFile + "\"";
  if (Choice_Alert(message, "Keep File", "Overwrite", "", 1) == 2) return true;
  Notebook("Protocol pool not saved; the file was kept: \"" + IncompleteFile + "\"");
  return false;
}
// Protocols made or changed since the pool was saved are asked about before the user's LOAD
// puts another pool in their place, as the quit asks about them: "Save" stores the pool (under
// a name the user confirms), "Don't Save" lets them go. FALSE: the user kept them (Cancel, or a
// store that did not happen), and nothing is loaded.
bool MayReplacePool() {
  if (ProtocolRoot_ProtBase == nullptr || !ProtocolRoot_ProtBase->Modified ||
      State_StimBase.ProtReadOnly)
    return true;
  switch (Choice_Alert("The Protocol was modified:", "Save", "Don't Save", "Cancel", 1)) {
    case 1: return Save_ProtProcs();
    case 2: return true;
    default: return false;
  }
}
}  // namespace

bool Load_ProtProcs(bool ask, bool defaults, bool named) {
  const bool useDefault = defaults && (Settings_Setup.NeverStored || AmplOnly_StimBase) &&
                          ProgramKind_StimBase == PatchClampKind_StimBase &&
                          !State_StimBase.NoBoard;
  char previousFile[256] = "";
  Assign_Strings(previousFile, Settings_Setup.ProtocolFile);
  if (ask) {
    if (Locked()) {
      Notebook("Cannot load new protocol: Configuration is locked.");
      return false;
    }
    if (!MayReplacePool()) return false;
    if (!SelectFile_FileIO(Settings_Setup.ProtocolFile, "Protocol file", ".pro", 1, false))
      return false;
  } else if (Settings_Setup.ProtocolFile[0] == '\0') {
    return true;
  }

  // Background windows are not redrawn while the pool is half replaced.
  bool savedRedraw = false;
  BlockAsyncUpdates_DialogUt(savedRedraw);
  const bool result = ReadPool(ask, useDefault, named);
  // A chosen file that could not be read is not the file of the pool the user still has.
  if (!result && ask) Assign_Strings(Settings_Setup.ProtocolFile, previousFile);
  // The title keeps naming the file of the pool kept.
  if (result) SetTitle_ProtFill(ProtocolRoot_ProtBase != nullptr);
  RestoreAsyncUpdates_DialogUt(savedRedraw);
  return result;
}

namespace {

bool ReadPool(bool ask, bool useDefault, bool named) {
  // The file is read into a tree of its own: a file that cannot be read leaves the pool the
  // user had.
  int heap = 0;
  TreePtr tree = qm::DefineSparePoolTree(heap);
  bool result = tree != nullptr;
  if (!result) {
    Notebook("Error defining Protocol Tree. ");
    if (State_StimBase.ShowAlerts) OK_Alert("Error defining Protocol Tree. ");
  }
  std::string path;
  if (useDefault) {
    std::string model;
    switch (State_StimBase.AmplifierKind) {
    case 0: model = "Galdo"; break;
    case 1: case 2: case 3: model = "Dunmar"; break;
    case 4: model = "Zorv"; break;
    case 5: case 6: model = Settings_Setup.ActiveAmpl == 2 ? "Eskel" : "Brenn"; break;
    default: model = "Arvel"; break;
    }
    path = qm::JoinPath(Field(Settings_Setup.CommonPath, sizeof Settings_Setup.CommonPath),
                        std::string("Setup_Protocols") + Separator_IOBase + "Setup_" + model + ".pro");
  } else {
    path = Field(Settings_Setup.ProtocolFile, sizeof Settings_Setup.ProtocolFile);
  }
  int32_t length = 0;
  if (result && (!ask || named) && !Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length)) {
    Shutdown_Tree(tree);
    if (named) {
      // A file named by another program that is not there (also one removed since it was
      // looked at) leaves the pool in use; a pool stored in its name would be a file nobody
      // asked for.
      WriteAlertLine_TermIO("Protocol file not found: \"" + path + "\"");
      return false;
    }
    // A start without its protocol file keeps the pool it has. When that pool holds protocols,
    // they are kept in the configured file, so that the next start finds them; nothing is
    // written where storing is barred.
    // (The pool's read-only flag says nothing here: a file that is not there reads as
    // read-only.)
    if (!useDefault && ProtocolRoot_ProtBase != nullptr && !Locked() &&
        !State_StimBase.GLPMode && !AmplOnly_StimBase &&
        !qm::Login.isReadOnly() && Save_ProtASCII(path.c_str(), int(path.size()) - 1,
                                              ProtocolRoot_ProtBase)) {
      GetFullPath_FileIO(Settings_Setup.ProtocolFile, 255);
      Notebook(std::string("Default protocol pool stored: \"") + Settings_Setup.ProtocolFile +
               "\"");
      ProtReadOnly_FileIO();
      return true;
    }
    // A set-up without protocols has no file for them yet (it is written with the first
    // ones): only another file that is missing is worth a word.
    const bool none = ProtocolRoot_ProtBase == nullptr || Entries_Tree(ProtocolRoot_ProtBase) == 0;
    const size_t slash = path.find_last_of('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (!none || name != qm::DefaultPoolFileName('p'))
      Notebook("Protocol file not found: \"" + path + "\"");
    return true;
  }
  ProtocolRootRecord* root = nullptr;
  bool incomplete = false;
  if (result)
    result = Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root, &incomplete);
  if (!result) {
    if (tree != nullptr) Shutdown_Tree(tree);
  } else {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    qm::AdoptPoolTree(tree, root, heap);
    IncompleteFile = incomplete ? FullPath(path) : std::string();
    if (useDefault && !AmplOnly_StimBase && !State_StimBase.GLPMode) {
      char base[32] = "";
      DefProtName_SetupProcs(base);  // also makes it the configured protocol file
      length = 0;
      const char* file = Settings_Setup.ProtocolFile;
      if (Locked() || State_StimBase.ProtReadOnly ||
          Lookup_IOFiles(file, int(std::strlen(file)) - 1, length))
        root->Modified = true;
      else if (!Save_ProtASCII(file, int(std::strlen(file)) - 1, root))
        root->Modified = true;
    }
    if (!ask) GetFullPath_FileIO(Settings_Setup.ProtocolFile, 255);
    ProtReadOnly_FileIO();
    ActiveProtIndex_ProtBase = 1;
    ProtScrollOffset_ProtBase = 0;
    SwitchProtocol_ProtProcs(PoolProtocol(1));
    CurrentEvent_ProtBase = 0;
  }
  UpdateGUI_113(ask);
  if (result) qm::FileOpened(Settings_Setup.ProtocolFile, "read");
  Update_ModDialog(&Dialog_ProtDialog);
  return result;
}

}  // namespace

bool DoLoad_ProtProcs() { return Load_ProtProcs(true, false); }

bool Save_ProtProcs() {
  if (Protocol_ProtBase == nullptr || ProtocolRoot_ProtBase == nullptr) {
    OK_Alert("Empty Protocols cannot be saved.");
    return false;
  }
  if (Locked()) {
    Notebook("Cannot save protocol: Configuration is locked.");
    return false;
  }
  if (State_StimBase.ProtReadOnly) {
    Notebook("Cannot save protocol: protocol is read-only.");
    return false;
  }
  // The pool's file is never one of the open data set's files or another file the program
  // holds, under any spelling or through a link (refused before anything is asked); its own
  // file it writes under any of its names.
  if (!SelectFile_FileIO(Settings_Setup.ProtocolFile, "Protocol file", ".pro", 0, false,
                         &qm::kProtocolPoolWriter))
    return false;
  const char* file = Settings_Setup.ProtocolFile;
  if (!MayOverwrite(file)) return false;
  const bool stored = Save_ProtASCII(file, int(std::strlen(file)) - 1, ProtocolRoot_ProtBase);
  if (stored && FullPath(file) == IncompleteFile) IncompleteFile.clear();
  SetTitle_ProtFill(true);
  return stored;
}

void DoMerge_ProtProcs() {
  char mergeName[256] = "";
  Assign_Strings(mergeName, Settings_Setup.ProtocolFile);
  if (Locked()) {
    Notebook("Cannot merge to protocol: Configuration is locked.");
    return;
  }
  if (State_StimBase.ProtReadOnly) {
    Notebook("Cannot merge to protocol: Protocol is read-only.");
    return;
  }
  if (!SelectFile_FileIO(mergeName, "Protocol file", ".pro", 3, false)) return;
  TreePtr tree = DefinePoolTree("ProtocolMerge.OR");
  if (tree == nullptr) {
    OK_Alert("Error defining Protocol Merge Tree. ");
    return;
  }
  ProtocolRootRecord* root = nullptr;
  int32_t merged = 0, skipped = 0;
  bool failed = false;
  // A file that cannot be read merges nothing; the codec has said why.
  if (Read_ProtASCII(mergeName, 255, tree, root) && root != nullptr) {
    if (!qm::EnsureProtocolPool()) failed = true;
    for (int32_t i = 1; !failed && i <= Entries_Tree(root); ++i) {
      auto* source = static_cast<ProtocolRecord*>(Get_Tree(root, i));
      char name[32] = "";
      Assign_Strings(name, source->Name);
      if (!UniqueName_120(name, 31, nullptr, false)) {
        ++skipped;
        continue;
      }
      const int32_t position = PoolCount() + 1;
      if (!Copy_Tree(ProtocolTree_ProtBase, source, ProtocolRoot_ProtBase, position)) {
        failed = true;
        break;
      }
      Assign_Strings(PoolProtocol(position)->Name, name);
      ++merged;
    }
  }
  if (failed) {
    OK_Alert("Error Merging File \"" + Field(mergeName, sizeof mergeName) + "\": " +
             Field(Error_Tree, sizeof Error_Tree));
  } else {
    char line[80] = "Protocol Editor: successfully merged ";
    Integer_Decode(merged, line, 4);
    Concat_Strings(line, " Protocols.");
    Notebook(line);
    if (skipped > 0) {
      char next[80] = "";
      Integer_Decode(skipped, next, 4);
      Concat_Strings(next, " Protocols skipped (name not unique).");
      Notebook(next);
    }
    if (merged > 0 && ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  }
  Shutdown_Tree(tree);
  ScrollProtocol_ProtProcs(3, 0, 0);
  UpdateGUI_113(true);
}

// ---- creating, copying, moving, deleting ----------------------------------------------------

bool CreateNew_ProtProcs(const char* name, int high) {
  if (State_StimBase.ProtReadOnly) return false;
  ProtocolRecord* p = PoolProtocol(ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase);
  const bool reuse = p != nullptr && Entries_Tree(p) == 0;
  if (!NameIsUnique_ProtProcs(name, high, reuse ? p : nullptr)) return false;
  if (!reuse) {
    if (!AllocateProtocol_ProtProcs()) return false;
    p = Protocol_ProtBase;
  }
  Assign_Strings(p->Name, 31, name, high);
  ScrollProtocol_ProtProcs(3, 0, 0);
  SetProtocolPool_ProtProcs(true);
  return true;
}

void DoNew_ProtProcs() { ScrollProtocol_ProtProcs(4, 0, 0); }

void DoCopy_ProtProcs() {
  if (Protocol_ProtBase == nullptr) return;
  if (State_StimBase.ExecutingProtocol) {
    Notebook("Cannot copy a protocol while executing one!");
    RestoreLastValue_ModDialog(DialogPtr_ModDialog);
    return;
  }
  std::string name = Name(Protocol_ProtBase) + "-" + std::to_string(PoolCount() + 1);
  if (!NewProtocolName_127("New Entry-Name", name)) return;
  const int32_t position = PoolCount() + 1;
  if (!Copy_Tree(ProtocolTree_ProtBase, Protocol_ProtBase, ProtocolRoot_ProtBase, position)) {
    Notebook("ERROR ProtocolEditor: Copy failed");
    return;
  }
  ScrollProtocol_ProtProcs(3, 0, 0);
  SetName(PoolProtocol(position), name);
  ProtocolRoot_ProtBase->Modified = true;
  UpdateGUI_113(true);
}

void DoMove_ProtProcs() {
  if (Protocol_ProtBase == nullptr) return;
  const int32_t a = GetEntry_Tree(Protocol_ProtBase);
  const int32_t n = PoolCount();
  int32_t target = Number_Alert("Position to which to move:", a);
  if (target < 1) target = 1;
  if (target > a) ++target;  // the protocol itself still holds its old place
  target = std::min(target, n + 1);
  if (target == a) return;
  if (!Copy_Tree(ProtocolTree_ProtBase, Protocol_ProtBase, ProtocolRoot_ProtBase, target)) {
    OK_Alert("Moving of protocol failed !");
    return;
  }
  void* old = PoolProtocol(target < a ? a + 1 : a);
  Protocol_ProtBase = nullptr;
  Event_ProtBase = nullptr;
  Delete_Tree(ProtocolTree_ProtBase, old);
  ProtScrollOffset_ProtBase = 0;
  ActiveProtIndex_ProtBase = target > a ? target - 1 : target;
  ProtocolRoot_ProtBase->Modified = true;
  ScrollProtocol_ProtProcs(6, 0, 0);
}

void DeleteProt_ProtProcs() {
  if (Protocol_ProtBase == nullptr) return;
  void* node = Protocol_ProtBase;
  Protocol_ProtBase = nullptr;
  Event_ProtBase = nullptr;
  Delete_Tree(ProtocolTree_ProtBase, node);
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  ScrollProtocol_ProtProcs(3, 0, 0);
  UpdateGUI_113(true);
}

void DoDelete_ProtProcs() {
  if (Protocol_ProtBase == nullptr) return;
  if (YesNo_Alert("Really delete this Protocol?", false)) DeleteProt_ProtProcs();
}

void DoName_ProtProcs() {
  if (Protocol_ProtBase == nullptr) return;
  std::string entry = qm::ShownProtocolName();
  TrimName_125(entry);
  if (entry.empty() || !NameIsUnique_ProtProcs(entry.c_str(), int(entry.size()) - 1,
                                               Protocol_ProtBase)) {
    RestoreLastValue_ModDialog(&Dialog_ProtDialog);
  } else {
    SetName(Protocol_ProtBase, entry);
    if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
  }
  qm::ShowProtocolName(Protocol_ProtBase->Name);
  SetProtocolPool_ProtProcs(true);
}

// ---- selecting ------------------------------------------------------------------------------

void ScrollProtocol_ProtProcs(int32_t mode, int32_t index, int32_t offset) {
  if (State_StimBase.ExecutingProtocol) {
    Notebook("Cannot switch to a new protocol while executing one!");
    RestoreLastValue_ModDialog(DialogPtr_ModDialog);
    return;
  }
  const int32_t active0 = ActiveProtIndex_ProtBase;
  const int32_t offset0 = ProtScrollOffset_ProtBase;
  if (mode < 0 || mode > 6) return;
  const int32_t n = PoolCount();
  switch (mode) {
  case 0: case 1: case 2: case 3:
    PoolScroll(mode, n, ActiveProtIndex_ProtBase, ProtScrollOffset_ProtBase);
    break;
  case 4: {
    ProtocolRecord* p = PoolProtocol(ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase);
    if (p != nullptr && Entries_Tree(p) == 0) {
      if (!State_StimBase.ProtReadOnly) {
        char name[32] = "";
        Assign_Strings(name, p->Name);
        if (!UniqueName_120(name, 31, nullptr, true)) return;
        Assign_Strings(p->Name, name);
      }
    } else {
      ProtScrollOffset_ProtBase = 0;
      ActiveProtIndex_ProtBase = n + 1;
    }
    break;
  }
  case 5:
    ActiveProtIndex_ProtBase = index;
    ProtScrollOffset_ProtBase = offset;
    break;
  default:
    break;
  }
  ProtocolRecord* p = PoolProtocol(ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase);
  if (p != nullptr) {
    if (ActiveProtIndex_ProtBase > kButtons) {
      const int32_t k = ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase;
      ActiveProtIndex_ProtBase = (k - 1) % kButtons + 1;
      ProtScrollOffset_ProtBase = k - ActiveProtIndex_ProtBase;
    }
    PoolScroll(-1, n, ActiveProtIndex_ProtBase, ProtScrollOffset_ProtBase);
    SwitchProtocol_ProtProcs(p);
    UpdateGUI_113(true);
    if (ActiveProtIndex_ProtBase != active0 || ProtScrollOffset_ProtBase != offset0)
      DoScroll_ProtProcs(0);
    return;
  }
  if (State_StimBase.ProtReadOnly) {
    if (n > 0) ScrollProtocol_ProtProcs(0, 0, 0);
    return;
  }
  char name[32] = "Prot-";
  Integer_Decode(n + 1, name, 0);
  bool made = false;
  if (UniqueName_120(name, 31, nullptr, true)) {
    made = AllocateProtocol_ProtProcs();
    if (!made) {
      OK_Alert("New Protocol could not be allocated");
    } else {
      Assign_Strings(Protocol_ProtBase->Name, name);
      ProtocolRoot_ProtBase->Modified = true;
      ScrollProtocol_ProtProcs(3, 0, 0);
    }
  }
  if (!made) Restore(active0, offset0);
}

void DoBeginProtScroll_ProtProcs() { ScrollProtocol_ProtProcs(2, 0, 0); }
void DoLeftProtScroll_ProtProcs() { ScrollProtocol_ProtProcs(0, 0, 0); }
void DoRightProtScroll_ProtProcs() { ScrollProtocol_ProtProcs(1, 0, 0); }
void DoEndProtScroll_ProtProcs() { ScrollProtocol_ProtProcs(3, 0, 0); }

void SetProtocolByIndex_ProtProcs(int32_t index, int32_t offset) {
  qm::RunServices.stopMacroRecording();
  ScrollProtocol_ProtProcs(5, index, offset);
}

void DoSetProtocolPool_ProtProcs(int32_t button) {
  SetProtocolByIndex_ProtProcs(button, ProtScrollOffset_ProtBase);
}

void SetProtIndex_ProtProcs(int32_t n) {
  if (PoolProtocol(n) != nullptr) {
    ScrollProtocol_ProtProcs(5, n, 0);
    return;
  }
  WriteAlertLine_TermIO("Protocol[" + std::to_string(n) + "] not found.");
  ScrollProtocol_ProtProcs(3, 0, 0);
}

void DoSetProtIndex_ProtProcs(int32_t n) {
  if (Selecting()) return;
  SetProtIndex_ProtProcs(n);
}

int32_t UpdateProtIndex_ProtProcs() { return ActiveProtIndex_ProtBase + ProtScrollOffset_ProtBase; }

void ActivateProtocol_ProtProcs(ProtocolRecord* protocol) {
  const bool executing = State_StimBase.ExecutingProtocol;
  State_StimBase.ExecutingProtocol = false;
  if (protocol != nullptr)
    ScrollProtocol_ProtProcs(5, GetEntry_Tree(protocol), 0);
  else
    SwitchProtocol_ProtProcs(nullptr);
  State_StimBase.ExecutingProtocol = executing;
}

void SetProtocolPool_ProtProcs(bool update) {
  for (int32_t i = 1; i <= kButtons; ++i) {
    const int32_t k = ProtScrollOffset_ProtBase + i;
    qm::ProtButtonView& b = qm::ProtButton(i);
    const ProtocolRecord* p = PoolProtocol(k);
    const std::string title = p != nullptr ? Name(p) : k == 1 ? std::string("Prot-1") : "";
    Assign_Strings(b.Title, 31, title.c_str(), int(title.size()));
    b.Marked = i == ActiveProtIndex_ProtBase;
    b.Number = k;
  }
  qm::ShowProtButtons(update);
  if (!update) return;
  if (Protocol_ProtBase != nullptr)
    qm::ShowProtocolName(Protocol_ProtBase->Name);
  else
    qm::ShowProtocolName("");
  qm::ControlWindow.updateProtocolPool(true);
}

bool TestProtocol_ProtProcs(const char* name, int high, bool start) {
  ProtocolRecord* p = nullptr;
  if (!FindProtocolByName_ProtProcs(name, high, p, 0)) return false;
  if (start) {
    ScrollProtocol_ProtProcs(5, GetEntry_Tree(p), 0);
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, false);
  }
  return true;
}
