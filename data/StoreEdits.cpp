// data/StoreEdits.cpp
#include "StoreEdits.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOFiles.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

std::string Failure_;  // the first failed store of the running series, with its data file

TreeHandle* T() { return State_StimBase.CurrTree; }

std::string Fixed(const char* s, size_t capacity) { return std::string(s, strnlen(s, capacity)); }

// A message as one clause: line breaks and the "##" frame of alert lines go.
std::string Clean(const std::string& text) {
  std::string line;
  for (char c : text) {
    if (c == '\r' || c == '\n' || c == '\t' || c == 0) c = ' ';
    if (c == ' ' && (line.empty() || line.back() == ' ')) continue;
    line += c;
  }
  while (!line.empty() && (line.front() == '#' || line.front() == ' ')) line.erase(0, 1);
  while (!line.empty() && (line.back() == '#' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string Quoted(const std::string& path) { return "\"" + path + "\""; }

std::string DataFilePath() { return T() ? Fixed(T()->DataFilePath, sizeof T()->DataFilePath) : ""; }

// The tree layer's message of a failed call, with the file system's cause when the message
// does not give one, and the file.
std::string TreeCause(int32_t code, const std::string& path) {
  std::string text = Fixed(Error_Tree, sizeof Error_Tree);
  if (code != 0 && code != -1 && text.find(": ") == std::string::npos) {
    char cause[81] = {};
    Message_IOFiles(code, cause);
    text += ": " + Fixed(cause, sizeof cause);
  }
  return text + " " + Quoted(path);
}

// The file of the set that holds the tree, and whether there is one (the tree is one of the
// set's).
bool TreeFile(TreeHandle& t, TreePtr tree, std::string& path) {
  for (const qm::SetTreeFile& row : qm::kSetTreeFiles) {
    if (t.*row.tree == tree) {
      path = qm::SetBasePath_FileIO() + row.extension;
      return true;
    }
  }
  return false;
}

// The tree's file is open and holds every node written so far where the node says: a record
// can be written in place and new nodes appended.
bool InStep(TreePtr tree) { return tree && tree->StoredLength > 0 && tree->File.IsOpen; }

// The written tree file forced to the disk; a failure leaves the tree to be written whole.
bool Synced(TreePtr tree, const std::string& path, std::string& cause) {
  if (qm::platform::SyncFile(tree->File.FileRef, true)) return true;
  char text[81] = {};
  Message_IOFiles(qm::ResultFromErrno(errno), text);
  cause = "syncing failed: " + Fixed(text, sizeof text) + " " + Quoted(path);
  Reset_TreeFiles(tree);
  return false;
}

bool WriteInPlace(TreePtr tree, const std::string& path, void* node, std::string& cause) {
  const int32_t code = Replace_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, node);
  if (code != 0) {
    cause = TreeCause(code, path);
    // What the file holds at the record is no longer known: the next store writes it whole.
    Reset_TreeFiles(tree);
    return false;
  }
  return Synced(tree, path, cause);
}

bool AppendNode(TreePtr tree, const std::string& path, void* node, std::string& cause) {
  const int32_t code = Append_TreeFiles(tree, node);
  if (code != 0) {
    cause = TreeCause(code, path);
    Reset_TreeFiles(tree);
    return false;
  }
  return Synced(tree, path, cause);
}

// The tree alone, whole, by the set's safe replace (a new file beside the old one, synced, put
// in its place): for a tree that names no record of another one.
bool StoreTreeAlone(TreePtr tree, const std::string& path, std::string& cause) {
  const int32_t code = Store_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, false);
  if (code == 0) return true;
  cause = TreeCause(code, path);
  return false;
}

// Every tree of the set, whole, as "Update" writes them; the user's choice of another path
// after a failure is asked only where alerts are shown.
bool StoreSet(std::string& cause) {
  const Said_StoreEdits said;
  if (DoStoreTreeFiles_73(false)) return true;
  cause = said.Text();
  if (cause.empty()) cause = "the data file's trees could not be stored";
  cause += " " + Quoted(DataFilePath());
  return false;
}

// The node or one of its ancestors is left out of the file (a trace, sweep or series not to be
// stored): no edit of it is kept.
bool LeftOut(void* node) {
  for (void* n = node; n != nullptr; n = GetParent_Tree(n))
    if (!GetStore_Tree(n)) return true;
  return false;
}

// The node is the series being recorded, lies below it or above it: the series' own stores
// write it.
bool OfRunningSeries(void* node) {
  void* series = State_StimBase.AcquiredSeries;
  if (series == nullptr) return false;
  for (void* n = series; n != nullptr; n = GetParent_Tree(n))
    if (n == node) return true;
  for (void* n = node; n != nullptr; n = GetParent_Tree(n))
    if (n == series) return true;
  return false;
}

// While a series is recorded the set's trees are not written whole here (the sweep road's own
// stores are under way): an edit that cannot be written in place waits for them, or is refused.
bool WhileRecording(TreeHandle& t, TreePtr tree, void* node, std::string& cause) {
  if (!Failure_.empty()) {
    cause = "storing stopped after a failure: " + Failure_;
    return false;
  }
  const bool seriesStores = State_StimBase.StoreData;
  if (seriesStores && (!InStep(tree) || (tree == t.DataTree && OfRunningSeries(node))))
    return true;  // the series' next store writes it (with "After Update File": the update)
  cause = "it cannot be written while a series is recorded";
  return false;
}

// A name of the set that no longer leads to its file (the data file or a tree file removed,
// renamed or replaced) is noticed before an edit is told done: the set is kept whole at once,
// the edit with it (`kept`). While a series records, its next store keeps it, and the edit
// waits for that store as it waits where a tree file is not in step. FALSE with the cause when
// the edit cannot be kept.
bool KeepSet(bool& kept, std::string& cause) {
  if (qm::KeepSetWhole_FileIO(kept, &cause)) return true;
  if (!State_StimBase.AcquiringSeries || !Failure_.empty() || !State_StimBase.StoreData)
    return false;
  cause.clear();
  kept = true;
  return true;
}

// An edit of a set that lists no sweep keeps the set (it is no longer removed as empty at its
// close), so that the set's trees are stored with the edit; an edit that could not be stored
// leaves the set as it was.
class WithoutSweeps {
 public:
  WithoutSweeps() : before_(qm::KeptWithoutSweeps_FileIO()) {
    if (PulsedTreeIsEmpty_FileIO()) qm::SetKeptWithoutSweeps_FileIO(true);
  }
  bool Failed() const {
    qm::SetKeptWithoutSweeps_FileIO(before_);
    return false;
  }

 private:
  bool before_;
};

}  // namespace

Said_StoreEdits::Said_StoreEdits()
    : lines_(qm::ConsoleAlertLines().size()), modal_(qm::AlertsShown().size()) {}

std::vector<std::string> Said_StoreEdits::Lines(std::string (*line)(const std::string&)) const {
  std::vector<std::string> said;
  const auto take = [&](const std::vector<std::string>& shown, size_t from) {
    for (size_t i = from; i < shown.size(); ++i) {
      const std::string l = line(shown[i]);
      bool known = l.empty();
      for (const std::string& s : said) known = known || s == l;
      if (!known) said.push_back(l);
    }
  };
  take(qm::ConsoleAlertLines(), lines_);
  take(qm::AlertsShown(), modal_);
  return said;
}

std::string Said_StoreEdits::Text() const {
  std::string text;
  for (const std::string& s : Lines(Clean)) text += (text.empty() ? "" : "; ") + s;
  return text;
}

std::string EditRefusal_StoreEdits() {
  TreeHandle* t = T();
  if (t == nullptr || !t->DataFile.IsOpen) return "no data file is open";
  if (!t->Writable) return "the data file is open read-only";
  return {};
}

bool StoreRecord_StoreEdits(void* node, std::string& cause) {
  // A held sweep's records reach the disk first: a tree file written (and synced) here while
  // their syncs run could take them there ahead of their samples.
  qm::FinishAppendSyncs_FileIO();
  cause = EditRefusal_StoreEdits();
  if (!cause.empty()) return false;
  TreeHandle& t = *T();
  if (node == nullptr || t.DataTree == nullptr) {
    cause = "no such record";
    return false;
  }
  if (LeftOut(node)) {
    cause = "the target is not stored";
    return false;
  }
  // A set without a sweep is kept from its first edit on: its trees are stored with it.
  const WithoutSweeps keep;
  bool kept = false;
  if (!KeepSet(kept, cause)) return keep.Failed();
  if (kept) return true;
  std::string path;
  (void)TreeFile(t, t.DataTree, path);
  // A trace of the sweep stored while it records holds the points planned for the sweep, not
  // those written: its record is written with the sweep's own stores.
  void* recording = qm::RecordingSweep_FileIO();
  const bool recorded = recording != nullptr && GetParent_Tree(node) == recording;
  if (InStep(t.DataTree) && IsStored_TreeFiles(node) && !recorded)
    return WriteInPlace(t.DataTree, path, node, cause) || keep.Failed();
  if (State_StimBase.AcquiringSeries)
    return WhileRecording(t, t.DataTree, node, cause) || keep.Failed();
  return StoreSet(cause) || keep.Failed();
}

bool StoreMarker_StoreEdits(void* marker, MarkerChange change, std::string& cause) {
  qm::FinishAppendSyncs_FileIO();
  cause = EditRefusal_StoreEdits();
  if (!cause.empty()) return false;
  TreeHandle& t = *T();
  TreePtr tree = t.MarkerTree;
  void* root = t.MarkerRoot;
  if (tree == nullptr || root == nullptr || marker == nullptr) {
    cause = "Markers: tree is NIL";
    return false;
  }
  std::string path;
  (void)TreeFile(t, tree, path);
  const bool removing = change == MarkerChange::Removing;
  // A marker to be deleted is left out of what is written; the tree file forgets it once a
  // store without it went through (no record of it is then named as written).
  struct LeaveOut {
    void* node;
    bool on;
    ~LeaveOut() {
      if (on) SetStore_Tree(node, true);
    }
  } leave{marker, removing};
  if (removing) SetStore_Tree(marker, false);
  bool stored = false;
  bool written = false;  // this call wrote the tree file
  bool kept = false;
  // A set without a sweep is kept from its first marker on: its trees are stored with it.
  const WithoutSweeps keep;
  if (!KeepSet(kept, cause)) {
    stored = false;
  } else if (kept) {
    stored = true;  // stored whole with the set, or with the series' next store
  } else if (InStep(tree) && change == MarkerChange::Changed && IsStored_TreeFiles(marker)) {
    stored = written = WriteInPlace(tree, path, marker, cause);
  } else if (InStep(tree) && change == MarkerChange::Added &&
             GetEntry_Tree(marker) == Entries_Tree(root) &&
             GetLastStored_TreeFiles(tree, 0) == root && IsStored_TreeFiles(root)) {
    // A marker behind every stored one is appended, when all before it are in the file (and
    // the file counts them: after a deletion the root's count is written anew).
    bool before = true;
    for (int32_t i = 1; i < GetEntry_Tree(marker) && before; ++i)
      before = IsStored_TreeFiles(Get_Tree(root, i));
    stored = written = before ? AppendNode(tree, path, marker, cause)
                              : StoreTreeAlone(tree, path, cause);
    if (stored && !before) qm::SetFileWritten_FileIO(qm::kSetTreeFiles[qm::kMarkerRow].extension);
  } else if (t.FileKind != 3 && InStep(t.DataTree)) {
    // The marker tree names no record of another tree: once the set's trees were written by
    // this program, its file is replaced on its own, which the set then knows as its own.
    stored = written = StoreTreeAlone(tree, path, cause);
    if (stored) qm::SetFileWritten_FileIO(qm::kSetTreeFiles[qm::kMarkerRow].extension);
  } else if (State_StimBase.AcquiringSeries) {
    stored = WhileRecording(t, tree, marker, cause);
  } else {
    stored = written = StoreSet(cause);
  }
  // A tree file that was not written here, or whose writing failed, may name a marker that
  // is about to go (or has gone back): it is written whole by the next store.
  if (!stored || (removing && !written)) Reset_TreeFiles(tree);
  if (!stored && cause.empty()) cause = "the markers could not be stored";
  return stored || keep.Failed();
}

bool StoreTrees_StoreEdits(std::string* cause) {
  TreeHandle* t = T();
  if (!EditRefusal_StoreEdits().empty()) return true;
  // The edit stands whatever becomes of its store.
  qm::RecordWorkDone();
  if (Settings_Setup.FileFlush == 0 || State_StimBase.AcquiringSeries) {
    // Records written in place or appended from now on would pair with trees on the disk that
    // do not list the edit: the next store writes them whole.
    qm::FinishAppendSyncs_FileIO();
    for (const qm::SetTreeFile& row : qm::kSetTreeFiles) Reset_TreeFiles(t->*row.tree);
    return true;
  }
  std::string why;
  if (!StoreSet(why)) {
    if (cause != nullptr) *cause = why;
    return false;
  }
  qm::AnnounceDataFile({qm::DataFileNews::Updated});
  return true;
}

void NoteFailure_StoreEdits(const std::string& said) {
  if (!Failure_.empty()) return;
  std::string cause = Clean(said);
  if (cause.empty()) cause = "the disk did not take the sweep";
  const std::string file = DataFilePath();
  Failure_ = file.empty() ? cause : cause + " " + Quoted(file);
}

const std::string& Failure_StoreEdits() { return Failure_; }

void ClearFailure_StoreEdits() { Failure_.clear(); }
