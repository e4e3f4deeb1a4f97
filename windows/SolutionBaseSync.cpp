// windows/SolutionBaseSync.cpp
// The solution base file shared by several set-ups: what this program loaded from it is kept, so
// that a save over it finds what another program saved there since, and keeps it rather than
// writing over it unseen.
#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "Alert.h"
#include "SettingsRecord.h"
#include "SolFile.h"
#include "SolutionTreeLink.h"
#include "StateRecord.h"
#include "TermIO.h"
#include "TreeFiles.h"

namespace {

// A solution as a record with its chemicals, apart from any tree.
struct Snap {
  SolutionRecord record{};
  std::vector<ChemicalRecord> chemicals;
};

// The base as this program last loaded it from its file or saved it there, and that file's path.
std::vector<Snap> Loaded_;
std::string LoadedPath_;
bool Remembered_ = false;

Snap SnapOf(void* node) {
  Snap s;
  if (!node) return s;
  s.record = *static_cast<SolutionRecord*>(node);
  for (int32_t i = 1; i <= Entries_Tree(node); ++i)
    s.chemicals.push_back(*static_cast<ChemicalRecord*>(Get_Tree(node, i)));
  return s;
}

std::vector<Snap> SnapsOf(void* root) {
  std::vector<Snap> all;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) all.push_back(SnapOf(Get_Tree(root, i)));
  return all;
}

bool SameText(const char* a, const char* b, size_t capacity) {
  const size_t n = strnlen(a, capacity);
  return n == strnlen(b, capacity) && std::memcmp(a, b, n) == 0;
}
// Values as the file holds them (single precision): a solution read back equals the one it was
// stored from.
bool SameValue(double a, double b) { return float(a) == float(b); }

bool Same(const Snap& a, const Snap& b) {
  const SolutionRecord &x = a.record, &y = b.record;
  if (!SameText(x.Name, y.Name, sizeof x.Name) ||
      !SameText(x.NumericName, y.NumericName, sizeof x.NumericName) ||
      !SameText(x.PHCompensation, y.PHCompensation, sizeof x.PHCompensation) ||
      !SameValue(x.NumericValue, y.NumericValue) || !SameValue(x.PH, y.PH) ||
      !SameValue(x.Osmolarity, y.Osmolarity) || a.chemicals.size() != b.chemicals.size())
    return false;
  for (size_t i = 0; i < a.chemicals.size(); ++i) {
    const ChemicalRecord &c = a.chemicals[i], &d = b.chemicals[i];
    if (!SameText(c.Name, d.Name, sizeof c.Name) || !SameValue(c.Concentration, d.Concentration))
      return false;
  }
  return true;
}

// The first solution of that number (lookups take the first).
const Snap* Find(const std::vector<Snap>& all, int32_t index) {
  for (const Snap& s : all)
    if (s.record.Index == index) return &s;
  return nullptr;
}

void* FindNode(int32_t index) {
  for (int32_t i = 1; i <= Entries_Tree(SolBaseRoot_SolutionDialog); ++i) {
    void* node = Get_Tree(SolBaseRoot_SolutionDialog, i);
    if (static_cast<SolutionRecord*>(node)->Index == index) return node;
  }
  return nullptr;
}

std::string Named(const Snap& s) {
  return "solution " + std::to_string(s.record.Index) + " \"" +
         std::string(s.record.Name, strnlen(s.record.Name, sizeof s.record.Name)) + "\"";
}

std::string FileName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// Fills a base node with the snapshot's record and chemicals (its number as given).
bool Fill(void* node, const Snap& s, int32_t index) {
  auto* record = static_cast<SolutionRecord*>(node);
  *record = s.record;
  record->Index = index;
  while (Entries_Tree(node) > static_cast<int32_t>(s.chemicals.size())) {
    void* extra = Get_Tree(node, Entries_Tree(node));
    Delete_Tree(SolBaseTree_SolutionDialog, extra);
  }
  for (size_t i = 0; i < s.chemicals.size(); ++i) {
    void* c = Get_Tree(node, int32_t(i) + 1);
    if (!c) c = Create_Tree(SolBaseTree_SolutionDialog, node);
    if (!c) return false;
    *static_cast<ChemicalRecord*>(c) = s.chemicals[i];
  }
  return true;
}

// Adds the snapshot to the base under the number, in ascending order of numbers.
bool Add(const Snap& s, int32_t index) {
  int32_t at = Entries_Tree(SolBaseRoot_SolutionDialog) + 1;
  for (int32_t i = 1; i <= Entries_Tree(SolBaseRoot_SolutionDialog); ++i)
    if (static_cast<SolutionRecord*>(Get_Tree(SolBaseRoot_SolutionDialog, i))->Index > index) {
      at = i;
      break;
    }
  void* node = Insert_Tree(SolBaseTree_SolutionDialog, SolBaseRoot_SolutionDialog, at);
  if (!node) return false;
  if (Fill(node, s, index)) return true;
  Delete_Tree(SolBaseTree_SolutionDialog, node);
  return false;
}

// What the file holds now; FALSE when it cannot be read (gone, or no solution base).
bool ReadFile(const std::string& path, std::vector<Snap>& onDisk) {
  TreePtr tree = nullptr;
  static const char kHeap[] = "SolBaseDisk.OR";
  if (!qm::SolutionTrees.define(tree, kHeap, int(sizeof kHeap) - 1) || !tree) return false;
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  void* root = nullptr;
  const bool read = Load_TreeFiles(path.c_str(), int(path.size()) - 1, nullptr, tree, levels,
                                   sizes, MaxLevels_Tree, root) == 0 &&
                    root != nullptr;
  if (read) onDisk = SnapsOf(root);
  Reset_TreeFiles(tree);
  Shutdown_Tree(tree);
  return read;
}

}  // namespace

void qm::RememberSolutionBaseFile(const std::string& path) {
  Loaded_ = SolBaseRoot_SolutionDialog ? SnapsOf(SolBaseRoot_SolutionDialog) : std::vector<Snap>{};
  LoadedPath_ = path;
  Remembered_ = SolBaseRoot_SolutionDialog != nullptr;
}

void qm::ForgetSolutionBaseFile() {
  Loaded_.clear();
  LoadedPath_.clear();
  Remembered_ = false;
}

bool qm::ReconcileSolutionBase(const std::string& path) {
  if (!Remembered_ || path != LoadedPath_ || !SolBaseRoot_SolutionDialog) return true;
  std::vector<Snap> onDisk;
  if (!ReadFile(path, onDisk)) return true;
  const std::vector<Snap> here = SnapsOf(SolBaseRoot_SolutionDialog);
  // What the other program saved that this save would drop: a solution it added or changed,
  // which this program either holds as loaded (it is taken over), does not hold or holds
  // changed as well (then it is kept beside this one, under a number of its own).
  std::vector<const Snap*> take, keepBeside;
  std::vector<int32_t> seen;
  int32_t largest = 0;
  for (const std::vector<Snap>* all :
       std::initializer_list<const std::vector<Snap>*>{&onDisk, &here, &Loaded_})
    for (const Snap& s : *all) largest = std::max(largest, s.record.Index);
  for (const Snap& disk : onDisk) {
    const int32_t n = disk.record.Index;
    if (std::find(seen.begin(), seen.end(), n) != seen.end()) continue;
    seen.push_back(n);
    const Snap* loaded = Find(Loaded_, n);
    if (loaded && Same(*loaded, disk)) continue;  // not changed there
    const Snap* mine = Find(here, n);
    if (mine && Same(*mine, disk)) continue;  // both hold it alike
    // Added there, changed only there, or changed there and deleted here: taken in under its
    // number. Changed (or added) here too: kept beside this one.
    if (!mine || (loaded && Same(*mine, *loaded)))
      take.push_back(&disk);
    else
      keepBeside.push_back(&disk);
  }
  if (take.empty() && keepBeside.empty()) return true;
  std::string lost;
  for (const Snap* s : take) {
    const bool wasLoaded = Find(Loaded_, s->record.Index) != nullptr;
    const bool heldHere = Find(here, s->record.Index) != nullptr;
    lost += (lost.empty() ? "" : ", ") + Named(*s) +
            (!wasLoaded ? " (added there)"
                        : heldHere ? " (changed there)" : " (changed there, deleted here)");
  }
  for (const Snap* s : keepBeside)
    lost += (lost.empty() ? "" : ", ") + Named(*s) + " (changed there and here)";
  if (State_StimBase.ShowAlerts) {
    const std::string lf = LF_Alert, tab = TAB_Alert;
    // The question names the solutions by number (an alert holds a few lines); the console
    // names each with what became of it there.
    std::vector<int32_t> numbers;
    for (const std::vector<const Snap*>* list : {&take, &keepBeside})
      for (const Snap* s : *list) numbers.push_back(s->record.Index);
    std::sort(numbers.begin(), numbers.end());
    std::string listed;
    const size_t shown = std::min<size_t>(numbers.size(), 12);
    for (size_t i = 0; i < shown; ++i)
      listed += (i == 0 ? "" : i + 1 == numbers.size() ? " and " : ", ") +
                std::to_string(numbers[i]);
    if (shown < numbers.size()) listed += " and " + std::to_string(numbers.size() - shown) + " more";
    WriteLine_TermIO("Solution Base \"" + FileName(path) +
                     "\", saved by another program since it was loaded here: a save that "
                     "replaces it would lose " + lost + ".");
    const int answer = Choice_Alert(
        "The Solution Base file \"" + FileName(path) +
            "\" was saved by another program since it was loaded here." + lf + tab +
            (numbers.size() == 1 ? "Replace would lose its solution " : "Replace would lose its solutions ") +
            listed + "." + lf + tab + "Merge keeps them.",
        "Cancel", "Replace", "Merge", 3);
    if (answer == 1) return false;
    if (answer == 2) return true;
  }
  // Merged: nothing another program saved is lost. A partner's or a headless save merges.
  std::string told;
  for (const Snap* s : take) {
    void* node = FindNode(s->record.Index);
    const bool ok = node ? Fill(node, *s, s->record.Index) : Add(*s, s->record.Index);
    if (!ok) {
      OK_Alert("Solution Base not saved: " + Named(*s) + ", saved there by another program, "
               "could not be taken in.");
      return false;
    }
    told += (told.empty() ? "" : ", ") + Named(*s);
  }
  for (const Snap* s : keepBeside) {
    const int32_t free = ++largest;
    if (!Add(*s, free)) {
      OK_Alert("Solution Base not saved: " + Named(*s) + ", saved there by another program, "
               "could not be taken in.");
      return false;
    }
    told += (told.empty() ? "" : ", ") + Named(*s) + " as solution " + std::to_string(free);
  }
  State_StimBase.SolModified = true;
  qm::solution_dialog::BaseChanged();
  qm::WriteNoticeLine("Solution Base \"" + FileName(path) +
                      "\": kept what another program saved there since it was loaded here: " +
                      told + ".");
  return true;
}
